-- A screen of one button and one text input, input actions, arrow steering,
-- the clipboard and photos, each event printed as one "probe: " line. In a
-- robot run the module clicks and types through kr.robot itself, so that a
-- windowed run driven from outside can be compared with it line by line.
local d = { name = '', clicks = 0 }
kr.ui.open('probe', d)

local function say(...) print('probe: ' .. string.format(...)) end

function pressed()
  d.clicks = d.clicks + 1
  say('clicked %d', d.clicks)
end
function typed() say('typed %s', d.name) end

local function centre(id)
  local r = kr.ui.rect(id)
  return math.floor(r.x + r.w / 2), math.floor(r.y + r.h / 2)
end

-- Robot runs: the frames at which the hands act.
local robotSteps = {
  [3] = function() kr.robot.click(centre('b')) end,
  [4] = function() kr.robot.click(centre('i')) end,
  [5] = function() kr.robot.type('hello') end,
  [7] = function() say('read %s', kr.robot.text('windowed_probe', 'i')) end,
}

local frames = 0
kr.on('frame', function()
  frames = frames + 1
  if frames == 2 then
    for _, id in ipairs({ 'b', 'i' }) do
      local x, y = centre(id)
      say('centre %s %d %d', id, x, y)
    end
    say('ready')
  end
  if kr.robot and robotSteps[frames] then robotSteps[frames]() end
end)

say('declared %s', kr.input.action('probe.act', { default = 'Ctrl+K', label = 'Probe' },
  function() say('action') end))
kr.input.action('probe.bind', 'F9', function()
  kr.input.capture(function(key)
    if key then say('bound %s', kr.input.bind('probe.act', key)) else say('no key') end
  end)
end)
kr.input.action('probe.read', 'F4', function() say('read %s', d.name) end)
kr.input.action('probe.copy', 'F6', function()
  kr.client.copy('copied by the probe: café')
  say('copied')
end)

-- Photos: the refused folders first, then the default one.
local photoFolders = { '/etc', '../x', 'a/../../b' }
local photos = 0
kr.input.action('probe.photo', 'F7', function()
  photos = photos + 1
  kr.client.capture(photoFolders[photos])
end)
kr.on('client.captured', function(path) say('captured %s', tostring(path)) end)
kr.input.action('probe.quit', 'F10', function() kr.client.quit() end)
kr.input.steer(function(way, ctrl) say('steer %s %s', tostring(way), tostring(ctrl)) end)
