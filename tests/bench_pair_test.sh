#!/bin/sh
# The benchmark's pair (bench/pair.cpp), untimed: it starts each command
# itself, with no shell between (its words reach the program as they are),
# held to the processor it is given, with each command's own output,
# folder and environment; it sums a side of several commands, stops at a
# command that fails, and gives each verdict its exit status.
set -eu
pair=$1/bench/pair
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir sub
fail() { echo "pair: $*"; exit 1; }

# Words with a shell's characters in them reach the program untouched.
"$pair" --rounds 1 --floor true --program --stdout=words.txt printf '%s|' 'a b' '$HOME' '*' '>x' > report.txt
[ "$(cat words.txt)" = 'a b|$HOME|*|>x|' ] || fail "the words were changed: $(cat words.txt)"
[ ! -e x ] || fail "a shell ran the words"

# Held to one processor, which its commands inherit.
cpu=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | cut -d, -f1 | cut -d- -f1)
"$pair" --rounds 1 --cpu "$cpu" --floor true --program --stdout=cpus.txt sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status > report.txt
[ "$(cat cpus.txt)" = "$cpu" ] || fail "not held to processor $cpu: $(cat cpus.txt)"

# Each command's folder and environment; --then runs the next on the same side.
"$pair" --rounds 2 --floor --dir=sub --stdout=here.txt pwd --program --env=PAIR_TEST=yes --stdout=env.txt printenv PAIR_TEST \
    --then --stdout=second.txt echo second > report.txt
[ "$(cat sub/here.txt)" = "$work/sub" ] || fail "not run in its folder"
[ "$(cat env.txt)" = yes ] || fail "its environment was not set"
[ "$(cat second.txt)" = second ] || fail "the second command of a side did not run"

# The report: both sides' figures, the ratio, and the result line.
"$pair" --rounds 3 --title "a case|x" --target 1000 --floor true --program true > report.txt
grep -q '^  floor    wall min .* median .* cpu .* peak ' report.txt || fail "no floor line"
grep -q '^  program  wall min ' report.txt || fail "no program line"
grep -q '^  ratio    .*x (rounds .*)  (target 1000x)  ok$' report.txt || fail "no verdict: $(cat report.txt)"
grep -q "^RESULT	a case|x	.*	1000	ok	" report.txt || fail "no result line"

# A ratio over its target: MISSED, status 3; a failed command: status 1;
# a wrong command line: status 2.
status=0
"$pair" --rounds 1 --target 0.001 --floor true --program true > report.txt || status=$?
[ $status = 3 ] && grep -q 'MISSED$' report.txt || fail "a missed target gave status $status"
status=0
"$pair" --rounds 1 --floor true --program false > report.txt 2> errors.txt || status=$?
[ $status = 1 ] && grep -q 'the command failed: false' errors.txt || fail "a failed command gave status $status"
status=0
"$pair" --floor true > report.txt 2> errors.txt || status=$?
[ $status = 2 ] || fail "a side left out gave status $status"
echo "pair starts its commands directly, and reports as it says"
