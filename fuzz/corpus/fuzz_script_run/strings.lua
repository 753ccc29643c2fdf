local t = {} for w in string.gmatch('one two three', '%a+') do t[#t+1] = w:upper() end result = table.concat(t, ',')
result = {string.find('hello', 'l+'), string.gsub('abc', '(%w)', '%1%1')}
