local ok, e = xpcall(function() error({}) end, function(m) return 'handled' end) result = {ok, e, select('#', 1, 2)}
