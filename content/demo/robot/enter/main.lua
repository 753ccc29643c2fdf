-- Logs in through the portal's screens and enters the world as Viajante.
local steps = kr.use("steps")
steps.run("enter", steps.login("demo", "demo-viajante", "Viajante"))
