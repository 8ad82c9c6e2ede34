# Prints the user's part of README.md for /usr/share/doc/ethconf: the title and the opening
# paragraph, then the sections whose "## " headings are named in `sections` ("|"-separated),
# in the README's order. Pictures are left out, since the package ships none of them.
#   awk -v sections='Using the window|Serial ports on Linux' -f user_guide.awk README.md
BEGIN {
  n = split(sections, wanted, "|")
  for (i = 1; i <= n; i++) missing[wanted[i]] = 1
  keep = 1
}
/^## / {
  heading = substr($0, 4)
  keep = heading in missing
  delete missing[heading]
}
/^!\[/ { next }
keep {
  # One blank line where a left-out picture leaves two.
  if ($0 == "" && previous == "") next
  print
  previous = $0
}
END {
  for (heading in missing) {
    print "README.md has no section \"" heading "\"" > "/dev/stderr"
    failed = 1
  }
  exit failed
}
