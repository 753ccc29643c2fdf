result = native(function(x) return {x, utf8.char(8364), math.tointeger(3.0)} end, 7)
