# Writes the readme IN as OUT with the mark and the line ends that every Notepad reads as UTF-8 text.
file(READ "${IN}" text)
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 mark)
file(WRITE "${OUT}" "${mark}${text}")
