local mt = {__index = function(t, k) return k end, __len = function() return 3 end} result = setmetatable({}, mt) print(#result, result.x, pcall(error, 'e'))
