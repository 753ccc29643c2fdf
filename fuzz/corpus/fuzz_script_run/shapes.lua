-- Shape lists as drawing takes them, and tables the copy reorders or drops.
local s = { 'rect', 1, 2, 3, 4, '#ffffff', note = { deep = { 1, 2 } } }
local back = {}
for i = 6, 1, -1 do back[i] = s[i] end
result = { s, back, { 'path', { 0, 0, 1.5, 2, 'x' }, '#00ff00', 2 }, { 'text', 1, 2, 'hi', '$tok' },
           { 'rect', [9] = 1 }, { [0] = 1, 'line' }, s, n = 3 }
