#!/usr/bin/env bash
# readme-recipes.sh TREE [README]: runs the README's recipes as they are written, against TREE, a
# staged (build/<preset>/stage) or installed tree: every ```sh block that follows a line
# "<!-- recipe -->", each in a scratch folder of its own, with VLD naming the tree. A recipe
# passes when each of its commands does and it wrote nothing into the tree (an installed tree may
# be read-only; the programs' log folder aside).
# readme-recipes.sh --install BUILD [README]: the same against BUILD installed into a scratch prefix.
# VLD_RECIPE_FLAGS: flags added to every cc and c++ of the recipes (a sanitized tree's libraries
# need the program to carry the sanitizers too).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if [ "${1:-}" = --install ]; then
  cmake --install "$2" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; exit 1; }
  tree=$scratch/prefix
  shift 2
else
  tree=$(cd "${1:?usage: readme-recipes.sh TREE|--install BUILD [README]}" && pwd)
  shift
fi
readme=${1:-$here/../README.md}

# The blocks, one file each.
awk -v out="$scratch/recipe" '
  /^<!-- recipe -->$/ { armed = 1; next }
  armed && /^```sh$/ { n++; inside = 1; armed = 0; next }
  inside && /^```$/ { inside = 0; next }
  inside { print > (out n ".sh") }
  !inside && NF { armed = armed && /^$/ }
' "$readme"
recipes=("$scratch"/recipe*.sh)
[ -e "${recipes[0]}" ] || { echo "no recipe in $readme"; exit 1; }

# A recipe that builds the generated C into ./chain must build the document's own chain: chain's
# line names the rate code and time slices the C's head gives. It runs once more on another
# shipped document, whose rate code and time slices differ from the example's and from 3 and 1.
rate_code() {
  case $1 in
    KTX_SRATE_6K) echo 0 ;; KTX_SRATE_12K) echo 1 ;; KTX_SRATE_25K) echo 2 ;;
    KTX_SRATE_50K) echo 3 ;; KTX_SRATE_100K) echo 4 ;; KTX_SRATE_200K) echo 5 ;; *) echo "$1" ;;
  esac
}
chain_matches() {  # WORK LOG: what ./chain said against what chain.c was compiled for
  local rate slices
  [ -f "$1/chain.c" ] || return 0
  rate=$(rate_code "$(sed -n 's/^ *SysSRATE = \([^ ]*\) *\r\?$/\1/p' "$1/chain.c")")
  slices=$(sed -n 's/^ *nTimeSlices = \([^ ]*\) *\r\?$/\1/p' "$1/chain.c")
  if ! grep -q "^chain: built on device 0x[0-9A-F]* at rate code $rate (.*) with $slices time slices, running\$" "$2"; then
    echo "  chain did not build rate code $rate with $slices time slices"
    return 1
  fi
}
variant_of() {  # RECIPE: the recipe on the other document, or nothing
  grep -q 'ConstGainSink.ktx' "$1" && grep -q '^\./chain' "$1" && sed 's/ConstGainSink\.ktx/ConstDelaySink.ktx/g' "$1"
}

# What the tree holds, to see that a recipe wrote nothing into it. Log folders are left out: the
# installation's own takes the recipes' logs, and the tests' staged bases (tests/ktco) take the
# logs of test programs running beside the recipes.
listing() { (cd "$tree" && find . -name exe.logs -prune -o -print | LC_ALL=C sort); }
before=$(listing)
status=0
for recipe in "${recipes[@]}"; do
  if variant=$(variant_of "$recipe"); then
    echo "$variant" >"${recipe%.sh}-delay.sh"
    recipes+=("${recipe%.sh}-delay.sh")
  fi
done
for recipe in "${recipes[@]}"; do
  name=$(basename "$recipe" .sh)
  work="$scratch/$name.work"
  mkdir -p "$work"
  {
    echo 'set -euo pipefail'
    if [ -n "${VLD_RECIPE_FLAGS:-}" ]; then
      echo "cc() { command cc \"\$@\" $VLD_RECIPE_FLAGS; }"
      echo "c++() { command c++ \"\$@\" $VLD_RECIPE_FLAGS; }"
    fi
    cat "$recipe"
  } >"$scratch/$name.run"
  if (cd "$work" && VLD=$tree bash "$scratch/$name.run") >"$scratch/$name.log" 2>&1 &&
    chain_matches "$work" "$scratch/$name.log" >>"$scratch/$name.log"; then
    echo "$name: passed"
  else
    echo "$name: failed:"
    sed 's/^/  /' "$recipe"
    echo "  output:"
    sed 's/^/  /' "$scratch/$name.log"
    status=1
  fi
  if [ "$(listing)" != "$before" ]; then
    echo "$name: wrote into $tree:"
    diff <(echo "$before") <(listing) | sed 's/^/  /' || true
    status=1
    before=$(listing)
  fi
done
exit $status
