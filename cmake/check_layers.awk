# Checks that includes point down the layers, and that only platform/ includes the system's headers.
#
#   awk -f check_layers.awk docs/architecture.md SOURCE...
#
# The layers are the rows of the document's table, top first. A row names its folders in backquotes.

# The longest folder of the table that holds the path; "" if there is none.
function folder_of(path,    folder, best) {
  best = ""
  for (folder in rank) {
    if (index(path, folder) == 1 && length(folder) > length(best)) best = folder
  }
  return best
}

function complain(text) {
  print FILENAME ":" FNR ": " text > "/dev/stderr"
  failed = 1
}

NR == FNR {
  if ($0 !~ /^\| `[a-z_\/]+\/`/) next
  split($0, cells, "|")
  count = split(cells[2], names, "`")
  for (i = 2; i < count; i += 2) rank[names[i]] = FNR
  next
}

FILENAME ~ /^(tests|bench|examples|tools|fuzz)\// { nextfile }

FNR == 1 {
  own = folder_of(FILENAME)
  if (own == "") {
    complain("its folder is not among the layers")
    nextfile
  }
}

/^#include "/ {
  split($0, quoted, "\"")
  other = folder_of(quoted[2] ~ /^tuvo\// ? "include/" quoted[2] : quoted[2])
  if (other == "") complain(quoted[2] " is in no layer")
  else if (rank[other] < rank[own]) complain(own " must not include " other ", which is above it")
}

own != "platform/" && /^#include <(curl\/|sys\/|linux\/|(zlib|unistd|fcntl|dirent|pthread)\.h)/ {
  complain("only platform/ may include this")
}

END { exit failed }
