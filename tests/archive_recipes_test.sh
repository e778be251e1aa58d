#!/usr/bin/env bash
# The README's recipes for archives of runs, taken from its section "Archives of runs"
# itself (every sh block, and the status.txt form of those that write report.txt), run
# by sh with the built lsqfit first on PATH over small archives of run directories (one
# name with a blank, one nested).
#
# With one run failing (a data.txt without a count: status 200) every recipe must exit
# non-zero, and still every other run must have written its report and its results.txt;
# a recipe that puts the reports on standard output must put a line naming each
# directory in front of its report.  With only good runs every recipe must exit 0.  The
# failing run is put in each directory in turn, so that a recipe that keeps only the
# last run's status fails whatever order find walks the archive in.
#
#   archive_recipes_test.sh README LSQFIT
set -u

if [ $# -ne 2 ]; then
  echo "usage: archive_recipes_test.sh README LSQFIT" >&2
  exit 2
fi
readme=$1
bin=$(dirname "$(realpath "$2")")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Physical, as the directories the runs see.
work=$(cd "$work" && pwd -P)

failures=0
fail() {  # fail MESSAGE...: records one failed check
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# --- the recipes, from the README -------------------------------------------------------
section=$(awk '/^## / { inside = ($0 == "## Archives of runs"); next } inside' "$readme")
recipes=()
while IFS= read -r -d '' recipe; do recipes+=("$recipe"); done < <(
  awk '/^```sh$/ { block = ""; inside = 1; next }
       inside && /^```$/ { printf "%s%c", block, 0; inside = 0; next }
       inside { block = block $0 "\n" }' <<<"$section")
# "write `FORM` in place of `PART`": the status.txt form of a recipe.
prose=$(tr '\n' ' ' <<<"$section")
status_form=$(sed -n 's/.*write `\([^`]*\)` in place of `[^`]*`.*/\1/p' <<<"$prose")
status_part=$(sed -n 's/.*write `[^`]*` in place of `\([^`]*\)`.*/\1/p' <<<"$prose")

on_output=0
beside_data=0
for recipe in "${recipes[@]}"; do
  case $recipe in
    *report.txt*) beside_data=$((beside_data + 1)) ;;
    *) on_output=$((on_output + 1)) ;;
  esac
done
if [ "$on_output" -eq 0 ] || [ "$beside_data" -eq 0 ] || [ -z "$status_form" ] || [ -z "$status_part" ]; then
  echo "FAIL: $readme: no recipe on standard output, none writing report.txt, or no status.txt form" >&2
  exit 1
fi

# --- the archives -------------------------------------------------------------------------
# No name is part of another, so that a line holding ROOT/NAME names that one directory.
dirs=("one" "two words" "nested/three")
good_data='4\r\n3 5 6 9\r\n1 2 3 4\r\n'
good_last_line=$'Sb2=0.0700000000\r'
good_lines=15
bad_data='\r\n'
bad_status=200
bad_last_line=$'Runtime error 200 at 0000:0181.\r'

archives=0
make_archive() {  # make_archive FAILING: a new archive in $root, FAILING (or "") the run without a count
  archives=$((archives + 1))
  root=$work/archive$archives
  local dir
  for dir in "${dirs[@]}"; do
    mkdir -p "$root/$dir"
    if [ "$dir" = "$1" ]; then
      printf "$bad_data" >"$root/$dir/data.txt"
    else
      printf "$good_data" >"$root/$dir/data.txt"
    fi
  done
}

run_recipe() {  # run_recipe RECIPE: runs it over $root, standard output in $root.out; its status
  local recipe=${1//DIR/\"\$ARCHIVE\"}
  (cd "$work" && ARCHIVE=$root PATH="$bin:$PATH" sh -c "$recipe" >"$root.out" 2>"$root.err")
}

# report_of DIR: the report of DIR's run in $root.out, the lines after the line naming it
# up to the next line naming a directory of the archive.
report_of() {
  awk -v want="$root/$1" -v root="$root/" '
    index($0, root) { inside = (index($0, want) > 0); found = found || inside; next }
    inside
    END { exit !found }' "$root.out"
}

# check_report NAME DIR FAILED TEXT: TEXT is DIR's whole report, or its failure report.
check_report() {
  local last lines
  last=$(tail -n 1 <<<"$4")
  lines=$(wc -l <<<"$4")
  if [ "$3" = yes ]; then
    [ "$last" = "$bad_last_line" ] || fail "$1: the report of '$2' does not end with the failure's report line"
  elif [ "$last" != "$good_last_line" ] || [ "$lines" -ne "$good_lines" ]; then
    fail "$1: the report of '$2' is not the whole report"
  fi
}

# check_runs NAME RECIPE FAILING: what the runs left in $root.
check_runs() {
  local dir failed report
  for dir in "${dirs[@]}"; do
    failed=no
    [ "$dir" = "$3" ] && failed=yes
    if [ "$failed" = yes ]; then
      [ -f "$root/$dir/results.txt" ] && [ ! -s "$root/$dir/results.txt" ] ||
        fail "$1: the failed run in '$dir' did not leave an empty results.txt"
    else
      [ "$(head -n 1 "$root/$dir/results.txt" 2>/dev/null)" = $'quantity,value,bytes\r' ] ||
        fail "$1: the run in '$dir' wrote no results table"
    fi
    case $2 in
      *report.txt*)
        if [ -f "$root/$dir/report.txt" ]; then
          check_report "$1" "$dir" "$failed" "$(cat "$root/$dir/report.txt")"
        else
          fail "$1: no report.txt in '$dir'"
        fi ;;
      *)
        if report=$(report_of "$dir"); then
          check_report "$1" "$dir" "$failed" "$report"
        else
          fail "$1: no line of its output names '$dir'"
        fi ;;
    esac
    case $2 in
      *status.txt*)
        local want=0
        [ "$failed" = yes ] && want=$bad_status
        [ "$(cat "$root/$dir/status.txt" 2>/dev/null)" = "$want" ] ||
          fail "$1: status.txt in '$dir' does not hold $want"
        ;;
    esac
  done
}

# check_recipe NAME RECIPE: over an archive with each run failing in turn, then over one
# without a failing run.
check_recipe() {
  local failing status
  for failing in "${dirs[@]}"; do
    make_archive "$failing"
    run_recipe "$2" && fail "$1: exits 0 when the run in '$failing' fails"
    check_runs "$1 (failing '$failing')" "$2" "$failing"
  done
  make_archive ""
  run_recipe "$2"
  status=$?
  [ "$status" -eq 0 ] || fail "$1: exits $status when every run is good ($(cat "$root.err"))"
  check_runs "$1 (all good)" "$2" ""
}

for recipe in "${recipes[@]}"; do
  name=$(head -n 1 <<<"$recipe" | cut -c 1-60)
  check_recipe "recipe '$name...'" "$recipe"
  case $recipe in
    *"$status_part"*)
      check_recipe "status.txt form of '$name...'" "${recipe//"$status_part"/"$status_form"}" ;;
  esac
done

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed" >&2
  exit 1
fi
echo "every recipe of the README's archives of runs: non-zero when a run failed, every report written"
