kr.log("smoke up", kr.self and "self" or "noself")
kr.on("game.enter", function() print("demo: smoke: enter ok") end)
