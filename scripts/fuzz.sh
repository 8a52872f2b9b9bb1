#!/usr/bin/env bash
# Runs every fuzz target of a build the same way on every run of one commit, in any folder
# and with any number of cores: first each input of its seed corpus on its own, then a fixed
# number of new inputs from a fixed seed, searching from that corpus. Between machines the
# inputs kept are equal only where the shared libraries are loaded at the same addresses (each
# line names their layout). Fails when a target the build defines is missing, or when
# libFuzzer ran or loaded fewer corpus inputs than it was given.
#   scripts/fuzz.sh [build folder] [runs per target] [seed]
# Targets run side by side, as many as there are cores (VLD_FUZZ_JOBS sets another number); each
# one's lines are printed whole, in name order, when it ends.
# Longer searches are run by hand, for example with -max_total_time=600; what they find goes
# into fuzz/corpus/<target>/ once it is mended.
set -euo pipefail
export LC_ALL=C  # one order of names (inputs, digests) whatever the caller's locale
build=$(realpath -m "${1:-build/dev}")
runs=${2:-2000}
seed=${3:-1}
src=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
# The targets the build defines: one it did not make fails the run rather than go unfuzzed.
list="$build/fuzz-targets.txt"
[ -f "$list" ] || { echo "fuzz: no list of fuzz targets in $build (configure it with fuzz targets)" >&2; exit 1; }
names=$(grep -v '^$' "$list" | sort -u)
[ -n "$names" ] || { echo "fuzz: $list names no target" >&2; exit 1; }
# fuzz_one <target>: its replay and its runs, and a line of what they did; fails when either did.
fuzz_one() {
  local name=$1 target="$build/stage/fuzz/$1"
  if ! [ -x "$target" ] || ! [ -f "$target" ]; then
    echo "fuzz: $name: not built (no $target)"
    return 1
  fi
  # A target sees the same process image wherever the clone lies: it runs from a scratch folder
  # whose name has one length, under a name relative to it, with a fixed environment and
  # relative paths only, so neither its stack nor its heap shifts with the caller's folder or
  # shell. Addresses reach coverage through containers that hash or order them. The program
  # and what it finds beside it (libraries, component files) are placed in a staging tree of
  # their own there, as hard links where the file system allows, else as copies: the loader,
  # /proc/self/exe and real paths name a file by where it really lies, which would bring the
  # clone's folder back in.
  work=$(mktemp -d /tmp/vld-fuzz.XXXXXXXX)
  mkdir -p "$work/stage/fuzz"
  for entry in "$build"/stage/*; do
    case $(basename "$entry") in fuzz | tests) continue ;; esac
    cp -al "$entry" "$work/stage/" 2>/dev/null || cp -a "$entry" "$work/stage/"
  done
  cp -l "$target" "$work/stage/fuzz/" 2>/dev/null || cp "$target" "$work/stage/fuzz/"
  ln -s "stage/fuzz/$name" "$work/$name"
  seeds=()
  [ -d "$src/fuzz/corpus/$name" ] && seeds=("$src/fuzz/corpus/$name"/*)
  mkdir "$work/seeds" "$work/new"
  # The corpus is handed over as a list in name order: read from a folder it would come in the
  # file system's order, which differs between folders and machines. libFuzzer reads the list
  # as names joined by commas, and leaves empty files out of what it loads.
  replay=()
  loadable=0
  for s in "${seeds[@]}"; do
    case $(basename "$s") in
      *,*) echo "fuzz: $name: a corpus file name holds a comma, which the seed list cannot carry: $s"
           rm -rf "$work"; return 1 ;;
    esac
    cp "$s" "$work/seeds/"
    replay+=("seeds/$(basename "$s")")
    [ -s "$s" ] && loadable=$((loadable + 1))
  done
  [ ${#replay[@]} -gt 0 ] && (IFS=,; printf '%s' "${replay[*]}") >"$work/seeds.txt"
  # Undefined behaviour ends the run like any other finding, with the stack that led to it.
  fixed=(env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=. VLD_HKLM_FILE=HKLM.reg VLD_HKCU_FILE=HKCU.reg
         UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1)
  # Without address randomisation where setarch can turn it off.
  setarch "$(uname -m)" -R true 2>/dev/null && fixed=(setarch "$(uname -m)" -R "${fixed[@]}")
  # Where the loader put the shared libraries, the folder left out: the sanitizer's check of a
  # polymorphic object's type caches the hashes of vtable addresses, and whether a check hits
  # that cache is a branch the coverage counts. The kernel places large libraries by rules of
  # its own (some align them to huge pages, some file systems not), so runs whose layouts differ
  # may keep different inputs though nothing else differs.
  layout=$( (cd "$work" && "${fixed[@]}" LD_TRACE_LOADED_OBJECTS=1 "./$name" 2>&1) |
           sed "s|$work|.|g" | sha1sum | cut -c1-12)
  # Comparison operands are left out of the mutations: they hold addresses. The corpus is read
  # once: rereading it on a timer would make the inputs depend on the machine's speed.
  common=(-rss_limit_mb=2048 -timeout=60 -print_final_stats=0 -use_cmp=0 -reload=0)
  start=$SECONDS
  failed=0
  if [ ${#seeds[@]} -gt 0 ]; then
    if ! (cd "$work" && "${fixed[@]}" "./$name" "${common[@]}" "${replay[@]}" >log 2>&1); then
      failed=1
    elif ran=$(grep -c '^Executed ' "$work/log"); [ "$ran" -ne ${#seeds[@]} ]; then
      echo "fuzz: $name: the replay ran $ran of ${#seeds[@]} corpus inputs" >>"$work/log"
      failed=1
    fi
  fi
  # New inputs go to a folder of their own, so each run starts from the same corpus.
  seedlist=()
  [ ${#seeds[@]} -gt 0 ] && seedlist=(-seed_inputs=@seeds.txt)
  if [ $failed -eq 0 ]; then
    if ! (cd "$work" && "${fixed[@]}" "./$name" "${common[@]}" -seed="$seed" -runs="$runs" "${seedlist[@]}" \
            new >log 2>&1); then
      failed=1
    else
      # A list libFuzzer cannot read leaves it searching from an empty corpus, and saying so
      # only in its log.
      loaded=$(sed -n 's/^INFO: seed corpus: files: \([0-9]*\) .*/\1/p' "$work/log")
      if [ "${loaded:-0}" -lt $loadable ]; then
        echo "fuzz: $name: libFuzzer loaded ${loaded:-0} of $loadable corpus inputs" >>"$work/log"
        failed=1
      fi
    fi
  fi
  # The inputs the run kept, named by their hashes: equal on every run of one commit whose
  # libraries lie alike.
  kept=$(ls "$work/new" | sha1sum | cut -c1-12)
  echo "fuzz: $name: ${#seeds[@]} corpus inputs, $runs runs from seed $seed," \
       "$(ls "$work/new" | wc -l) inputs kept ($kept), libraries at $layout, $((SECONDS - start)) s"
  [ $failed -eq 0 ] || tail -n 60 "$work/log"
  rm -rf "$work"
  return $failed
}
jobs=${VLD_FUZZ_JOBS:-$(nproc)}
out=$(mktemp -d /tmp/vld-fuzz-out.XXXXXXXX)
trap 'rm -rf "$out"' EXIT
running=0
for name in $names; do
  if [ $running -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  # A target passed when its subshell gets past it: a failure, any command's too, ends it first.
  (fuzz_one "$name" >"$out/$name" 2>&1; touch "$out/$name.passed") &
  running=$((running + 1))
done
wait
status=0
for name in $names; do
  cat "$out/$name"
  [ -f "$out/$name.passed" ] || status=1
done
exit $status
