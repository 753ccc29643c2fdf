result = {1, 2, x = 'y', {z = true}}
