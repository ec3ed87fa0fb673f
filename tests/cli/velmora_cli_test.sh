#!/usr/bin/env bash
# Behaviour of the velmora command: exit statuses, answers, reports of lines
# that load nothing, streaming in batches, the Squid helper protocols and
# reloading on SIGHUP. Usage: velmora_cli_test.sh PATH/TO/velmora
set -uo pipefail
velmora=$1
work=$(mktemp -d)
helper_pid=
cleanup() {
  [ -n "$helper_pid" ] && kill "$helper_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_eq() { # what expected actual
  [ "$2" == "$3" ] || fail "$1: expected [$2] got [$3]"
}
expect_contains() { # what needle haystack
  [[ "$3" == *"$2"* ]] || fail "$1: [$2] not in [$3]"
}

cat > "$work/deny.list" <<'LIST'
# comment lines and empty lines load nothing and are not reported

example.net U D
docs.example.net U A
shop.example.com U Q -utm_source
http://old.example.com U S old.example.com new.example.com
news.example.com U C 12,40
/(casino|poker)/ R D
LIST

# ---- exit statuses --------------------------------------------------------
status_of() { "$velmora" "$@" >/dev/null 2>&1 </dev/null; echo $?; }
while IFS='|' read -r expected args; do
  eval "set -- $args"
  expect_eq "exit status of '$args'" "$expected" "$(status_of "$@")"
done <<TABLE
1|
1|frobnicate
1|check
1|check -l
1|check -l $work/deny.list --hint 9
1|check -l $work/deny.list --bogus
1|squid-helper -l $work/deny.list --mode rewrite
1|squid-helper -l $work/deny.list --mode proxy
0|explode
0|--help
0|--version
0|check --help
0|explode -h
0|squid-helper --help
0|lint --help
1|lint
1|lint -l $work/deny.list http://a.b/
2|lint -l $work/missing.list
0|lint -l $work/deny.list
2|check -l $work/missing.list http://a.b/
2|check -l $work http://a.b/
2|check -l $work/deny.list -l $work/missing.list http://a.b/
2|squid-helper -l $work/missing.list
0|check -l $work/deny.list http://a.b/ http://example.net/
3|check -l $work/deny.list http://a.b/ not-a-url
0|explode http://a.b/c
0|explode --list a.b/c
3|explode not-a-url
TABLE

err=$("$velmora" check -l "$work/missing.list" http://a.b/ 2>&1 >/dev/null)
expect_contains "unreadable list message" "cannot read list '$work/missing.list'" "$err"

# ---- conventions: help on standard output, errors name the option ----------
for args in "--help" "check --help" "squid-helper --help" "--version"; do
  # shellcheck disable=SC2086
  out=$("$velmora" $args 2>/dev/null)
  [ -n "$out" ] || fail "'velmora $args' printed nothing on standard output"
done
err=$("$velmora" check -l "$work/deny.list" --bogus 2>&1 >/dev/null)
expect_contains "unknown option named" "--bogus" "$err"
out=$(printf '\n   \nhttp://example.net/\n\n' | "$velmora" check -l "$work/deny.list" 2>/dev/null)
expect_eq "blank lines get no answer" "$(printf 'http://example.net/\tD\texample.net')" "$out"
out=$(printf 'http://a.b/c\n\n' | "$velmora" explode 2>/dev/null | head -1)
expect_eq "explode reads standard input" "http://a.b/c (check mode)" "$out"

# ---- answers: URL, verdict, governing entry -------------------------------
out=$("$velmora" check -l "$work/deny.list" http://www.example.net/a https://docs.example.net/ \
  "http://shop.example.com/?utm_source=x" http://old.example.com/ http://news.example.com/ \
  http://poker.example.com/ http://example.com/ nonsense 2>/dev/null)
expected=$(printf '%s\t%s\t%s\n' \
  http://www.example.net/a D example.net \
  https://docs.example.net/ A docs.example.net \
  "http://shop.example.com/?utm_source=x" "Q -utm_source" shop.example.com \
  http://old.example.com/ "S old.example.com new.example.com" http://old.example.com \
  http://news.example.com/ "C 12,40" news.example.com \
  http://poker.example.com/ D "/(casino|poker)/" \
  http://example.com/ none - \
  nonsense invalid -)
expect_eq "answers" "$expected" "$out"

out=$("$velmora" check -l "$work/deny.list" HTTP://WWW.EXAMPLE.NET/A 2>/dev/null)
expect_eq "host case folded" "$(printf 'HTTP://WWW.EXAMPLE.NET/A\tD\texample.net')" "$out"
echo "paths.test/private U D" > "$work/path.list"
out=$("$velmora" check -l "$work/path.list" http://paths.test/PRIVATE 2>/dev/null)
expect_eq "path case kept" "$(printf 'http://paths.test/PRIVATE\tnone\t-')" "$out"
out=$("$velmora" check -l "$work/path.list" --nocase-url http://paths.test/PRIVATE 2>/dev/null)
expect_eq "--nocase-url" "$(printf 'http://paths.test/PRIVATE\tD\tpaths.test/private')" "$out"

# ---- canonical URLs: other spellings of an entry are caught, look-alikes pass
cat > "$work/canon.list" <<'LIST'
secret.example/private U D
evil.example U D
127.0.0.1 U D
bücher.example U D
LIST
canon_table=$(cat <<'TABLE'
D http://secret.example/%70rivate/x
D http://secret.example/./private/x
D http://secret.example/a/../private/x
D http://secret.example/a/%2E%2e/private/x
D http://secret.example/%70rivate/x?a|b
D http://%65vil.example/
D HTTP://EVIL.EXAMPLE.:80/
D http://[::ffff:127.0.0.1]/
D http://[::127.0.0.1]/
D http://0x7f.1/
D http://2130706433/
D http://0177.0.0.1/
D http://127.1/
D http://xn--bcher-kva.example/
D http://b%C3%BCcher.example/
D http://bücher.example/
none http://evil.example.org/
none http://notevil.example/
none http://secret.example/%2570rivate/x
none http://secret.example/privateX
D http://secret.example/..%2Fprivate/x
D http://secret.example/x/..%2fprivate
D http://secret.example\private
none http://127.0.0.2/
none http://bucher.example/
TABLE
)
while read -r expected url verdict; do
  expect_eq "verdict of $url" "$expected" "$verdict"
done < <(paste -d' ' <(cut -d' ' -f1 <<<"$canon_table") \
  <(cut -d' ' -f2 <<<"$canon_table" | "$velmora" check -l "$work/canon.list" 2>/dev/null | cut -f1,2 | tr '\t' ' '))
out=$("$velmora" check -l "$work/canon.list" --explain "http://%65vil.example/" 2>/dev/null | sed -n 2p)
expect_eq "--explain shows the canonical URL" "  canonical URL: http://evil.example/" "$out"
out=$(printf '%s\n' "%65vil.example:443" "http://0x7f.1/" "http://secret.example/%2570rivate" |
  "$velmora" squid-helper -l "$work/canon.list" 2>/dev/null)
expect_eq "helper answers on canonical URLs" \
  "$(printf '%s\n' 'OK message="entry evil.example"' 'OK message="entry 127.0.0.1"' ERR)" "$out"

# Standard input: the first field is the URL, a carriage return is dropped,
# a last line without a line feed is answered.
out=$(printf 'http://example.net/ 127.0.0.1/- - GET\r\nhttp://example.com/' |
  "$velmora" check -l "$work/deny.list" 2>/dev/null)
expect_eq "standard input answers" "$(printf 'http://example.net/\tD\texample.net\nhttp://example.com/\tnone\t-')" "$out"

# ---- lines that load nothing ----------------------------------------------
cat > "$work/bad.list" <<'LIST'
good.example U D
bad.example U X
lonely-field
cats.example U C words
/unclosed(/ R D
LIST
err=$("$velmora" check -l "$work/bad.list" http://good.example/ 2>&1 >/dev/null)
for report in "bad.list:2: not loaded: bad.example U X" "bad.list:3: not loaded: lonely-field" \
              "bad.list:4: not loaded: cats.example U C words" "bad.list:5: not loaded: /unclosed(/ R D" \
              "loaded 1 of 4 entries from 1 list: url 1/1, regexp 0/1" "4 lines not loaded"; do
  expect_contains "failed-line report" "$report" "$err"
done
[[ "$err" == *"bad.list:1:"* ]] && fail "a loaded line was reported: $err"
expect_contains "library reason" "unknown action 'X'" "$err"

# ---- lint: findings with file:line, exit 1 only when a line loads nothing ---
# A byte-order mark, carriage returns and a last line without a line feed
# load; a network with a slash loads (as a single address) with a finding; a
# line holding a NUL byte loads nothing and the lines after it still load.
printf '\xEF\xBB\xBFfirst.example U D\r\n10.0.0.0/8 U D\r\n' > "$work/warn.list"
printf 'after.example U D\r\nlast.example U D' >> "$work/warn.list"
cp "$work/warn.list" "$work/nul.list"
printf '\nbroken\0.example U D\nbeyond.example U D\n' >> "$work/nul.list"
lint_out=$("$velmora" lint -l "$work/warn.list" 2>/dev/null); lint_status=$?
expect_eq "lint status with findings only" 0 "$lint_status"
expect_contains "slash network finding" \
  "warn.list:2: '10.0.0.0/8' is not a network: it loads as the single address 10.0.0.0 with the path '/8'; a network is written as an address range; write instead: 10.0.0.0-10.255.255.255 U D" \
  "$lint_out"
expect_contains "lint summary" "loaded 4 of 4 entries from 1 list: url 4/4" "$lint_out"
expect_contains "lint finding count" "1 line with findings" "$lint_out"
[[ "$lint_out" == *"not loaded"* ]] && fail "lint reported a loaded line: $lint_out"
lint_out=$("$velmora" lint -l "$work/nul.list" -l "$work/deny.list" 2>/dev/null); lint_status=$?
expect_eq "lint status with a line not loaded" 1 "$lint_status"
expect_contains "NUL line" "nul.list:5: not loaded: NUL byte in the line after 'broken'" "$lint_out"
expect_contains "lines after the NUL load" "loaded 11 of 11 entries from 2 lists" "$lint_out"
expect_contains "lint not-loaded count" "1 line not loaded" "$lint_out"
out=$(printf 'http://first.example/\nhttp://last.example/\nhttp://beyond.example/\n' |
  "$velmora" check -l "$work/nul.list" 2>/dev/null | cut -f2 | tr '\n' ' ')
expect_eq "check loads around the NUL line" "D D D " "$out"
# ---- imported lists: squidGuard tree, named and formatted sources ---------
tree=$(cd "$(dirname "$0")/../data/squidguard" && pwd)
out=$("$velmora" check -l "squidguard:$tree" http://x.ads.example.com/ http://tracker.example.net/ \
  http://192.0.2.7/ http://www2.example.org/banners/top.gif http://example.org/news \
  http://casino.example/ http://a.test/Poker7.html http://bet.example.org/ 2>"$work/import.err")
expected=$(printf '%s\t%s\t%s\n' \
  http://x.ads.example.com/ "C 1" ads.example.com \
  http://tracker.example.net/ "C 1" tracker.example.net \
  http://192.0.2.7/ "C 1" 192.0.2.0-192.0.2.255 \
  http://www2.example.org/banners/top.gif "C 1" example.org/banners \
  http://example.org/news none - \
  http://casino.example/ "C 2" casino.example \
  http://a.test/Poker7.html "C 2" "/(poker|roulette)[0-9]*\\./" \
  http://bet.example.org/ none -)
expect_eq "squidguard tree answers" "$expected" "$out"
err=$(cat "$work/import.err")
for report in "gambling/domains:3: bad host name: bad!host" "gambling/domains: 2 entries loaded from 3 rules, 1 unreadable" \
              "ads/urls: 2 entries loaded from 1 rules" "categories: 1 ads, 2 gambling" "1 line not loaded"; do
  expect_contains "squidguard import report" "$report" "$err"
done
printf '0.0.0.0 ads.example localhost\n' > "$work/hosts"
printf '||ads.example^$third-party\n@@||ok.ads.example^\nexample.com##.ad\n' > "$work/filters.txt"
out=$("$velmora" check -l "spam=hosts:$work/hosts" -l "adblock:$work/filters.txt" \
  http://ads.example/ http://ok.ads.example/ 2>"$work/import.err")
expect_eq "named hosts list and adblock exception" \
  "$(printf 'http://ads.example/\tC 1\tads.example\nhttp://ok.ads.example/\tA\tok.ads.example')" "$out"
expect_contains "skipped by reason" "filters.txt: 1 entries loaded from 3 rules; skipped: cosmetic 1, options 1" \
  "$(cat "$work/import.err")"
expect_contains "local names skipped" "hosts: 1 entries loaded from 1 rules; skipped: local name 1" \
  "$(cat "$work/import.err")"
out=$("$velmora" check -l "squidguard:$tree" --deny gambling --explain http://casino.example/ http://ads.example.com/ \
  2>/dev/null)
expect_eq "--deny by category name" \
  "$(printf '%s\t%s\t%s\n  %s\n%s\t%s\t%s\n  %s' http://casino.example/ 'C 1' casino.example \
     'policy: denied (categories 1=gambling)' http://ads.example.com/ 'C 2' ads.example.com \
     'policy: passes (categories 2=ads)')" "$out"
out=$(echo "3 http://casino.example/ 10.0.0.9/- bob GET" |
  "$velmora" squid-helper -l "squidguard:$tree" --deny gambling --mode rewrite --deny-url 'http://block/?c=%c' 2>/dev/null)
expect_eq "block page names the category" '3 OK status=302 url="http://block/?c=gambling"' "$out"
out=$(echo "casino.example:443" | "$velmora" squid-helper -l "squidguard:$tree" 2>/dev/null)
expect_eq "CONNECT denial names the category" 'OK message="category gambling, entry casino.example"' "$out"
err=$("$velmora" check -l "squidguard:$tree" --deny gamblin,7 http://casino.example/ 2>&1 >/dev/null)
expect_contains "misspelt category reported" "--deny gamblin: no list holds a category of that name" "$err"
[[ "$err" == *"--deny 7"* ]] && fail "a category number was reported as unknown: $err"
expect_eq "missing squidguard tree" 2 "$(status_of check -l "squidguard:$work/none" http://a.b/)"

# ---- streaming: each answer arrives before the input ends ------------------
read_answer() { # fd -> line (fails after 5 s)
  local line
  IFS= read -r -t 5 line <&"$1" || return 1
  printf '%s' "$line"
}
coproc CHECK { exec "$velmora" check -l "$work/deny.list" 2>/dev/null; }
# bash unsets the coprocess variables once it reaps the process: keep them.
check_pid=$CHECK_PID
echo "http://example.net/" >&"${CHECK[1]}"
expect_eq "first streamed answer" "$(printf 'http://example.net/\tD\texample.net')" "$(read_answer "${CHECK[0]}")"
echo "http://example.com/" >&"${CHECK[1]}"
expect_eq "second streamed answer" "$(printf 'http://example.com/\tnone\t-')" "$(read_answer "${CHECK[0]}")"
exec {CHECK[1]}>&-
wait "$check_pid"
expect_eq "streaming exit status" 0 "$?"

# Bulk input is answered in batches: far fewer writes than answers (only
# where strace can trace).
for i in $(seq 1 20000); do echo "http://host$i.example.net/p"; done > "$work/urls"
if strace -f -e trace=write -o "$work/strace" true 2>/dev/null; then
  # LeakSanitizer cannot run under ptrace.
  ASAN_OPTIONS=detect_leaks=0 strace -f -e trace=write -o "$work/strace" "$velmora" check -l "$work/deny.list" \
    < "$work/urls" > "$work/answers" 2>/dev/null
  writes=$(grep -c '^[0-9]* *write(1,' "$work/strace")
  [ "$writes" -lt 200 ] || fail "20000 answers took $writes writes"
else
  "$velmora" check -l "$work/deny.list" < "$work/urls" > "$work/answers" 2>/dev/null
fi
expect_eq "bulk answer count" 20000 "$(grep -c $'\tD\texample.net$' "$work/answers")"

# ---- Squid helper protocols -----------------------------------------------
helper_answers() { # mode-args... ; requests on stdin
  "$velmora" squid-helper -l "$work/deny.list" "$@" 2>/dev/null
}
out=$(printf '%s\n' "http://example.net/" "http://example.com/ 127.0.0.1/- - GET" "https://docs.example.net/" \
  "example.net:443" "nonsense" | helper_answers --mode acl)
denied_net='OK message="entry example.net"'
expect_eq "acl answers" "$(printf '%s\n' "$denied_net" ERR ERR "$denied_net" ERR)" "$out"
out=$(printf '%s\n' "0 http://example.net/ 127.0.0.1/- - GET" "17 http://example.com/" | helper_answers)
expect_eq "acl answers with channel IDs" "$(printf '%s\n' "0 $denied_net" "17 ERR")" "$out"
# Every request gets its channel ID back, also one without a URL; a blank
# line is no request.
out=$(printf '%s\n' "7 " "" "8" "9 http://example.net/" | helper_answers)
expected=$(printf '%s\n' '7 BH message="no URL in the request"' '8 BH message="no URL in the request"' "9 $denied_net")
expect_eq "requests without a URL" "$expected" "$out"

# ---- category policy, block pages, decision log, configuration file --------
cat > "$work/cats.list" <<'LIST'
example.net U D
ads.example U C 3
games.example U C 7
ok.games.example U A
both.example U C 3,7
LIST
policy_answer() { # url policy-args...
  local url=$1; shift
  echo "$url 10.1.2.3/- alice GET" | "$velmora" squid-helper -l "$work/cats.list" "$@" 2>/dev/null
}
while IFS='|' read -r url expected args; do
  eval "set -- $args"
  expect_eq "policy answer for $url with '$args'" "$expected" "$(policy_answer "$url" "$@")"
done <<'TABLE'
http://ads.example/|OK message="category 3, entry ads.example"|
games.example:443|OK message="category 7, entry games.example"|
http://ok.games.example/|ERR|
http://ads.example/|ERR|--deny 7
http://games.example/|OK message="category 7, entry games.example"|--deny 7
http://example.net/|OK message="entry example.net"|--deny 7
http://both.example/|ERR|--allow 3
http://both.example/|ERR|--deny 7 --allow 3
http://both.example/|OK message="category 3,7, entry both.example"|--deny 3,9
http://games.example/?q=1|OK status=302 url="http://block/?u=http%3A%2F%2Fgames.example%2F%3Fq%3D1&c=7&e=games.example&a=10.1.2.3&i=alice&p=%"|--mode rewrite --deny-url 'http://block/?u=%u&c=%c&e=%e&a=%a&i=%i&p=%%'
TABLE
err=$(echo x | "$velmora" squid-helper -l "$work/cats.list" --mode rewrite --deny-url 'http://block/?x=%z' 2>&1 >/dev/null)
expect_contains "bad template refused" "%z" "$err"

# A configuration file does what the same options do; the command line wins.
cat > "$work/helper.conf" <<CONF
# the same as --mode rewrite --deny-url ... --deny 7 --log-decisions denied
list $work/cats.list
mode rewrite
deny_url http://block/?c=%c
deny 7
log_decisions denied
log_file $work/decisions.log
CONF
requests=$(printf '%s\n' "http://games.example/ 10.1.2.3/- alice GET" "http://ads.example/ 10.1.2.4/- - GET")
from_file=$(echo "$requests" | "$velmora" squid-helper -c "$work/helper.conf" 2>/dev/null)
from_options=$(echo "$requests" | "$velmora" squid-helper -l "$work/cats.list" --mode rewrite \
  --deny-url 'http://block/?c=%c' --deny 7 2>/dev/null)
expect_eq "configuration file equals options" "$from_options" "$from_file"
expect_eq "configuration answers" "$(printf '%s\n' 'OK status=302 url="http://block/?c=7"' ERR)" "$from_file"
overridden=$(echo "$requests" | "$velmora" squid-helper -c "$work/helper.conf" --mode acl 2>/dev/null)
expect_eq "command line overrides the file" "$(printf '%s\n' 'OK message="category 7, entry games.example"' ERR)" \
  "$overridden"
logged=$(cut -d' ' -f3- "$work/decisions.log")
expect_eq "decision log: the denied request of each of the two runs" \
  "$(printf '%s\t%s\t%s\t%s\t%s\t%s\n' 10.1.2.3 alice http://games.example/ 'C 7' 7 games.example \
     10.1.2.3 alice http://games.example/ 'C 7' 7 games.example)" "$logged"
out=$("$velmora" check -c "$work/helper.conf" --explain http://games.example/ http://ads.example/ 2>/dev/null)
expect_eq "check --explain with the configuration's policy" \
  "$(printf '%s\t%s\t%s\n  %s\n%s\t%s\t%s\n  %s' http://games.example/ 'C 7' games.example \
     'policy: denied (categories 7)' http://ads.example/ 'C 3' ads.example 'policy: passes (categories 3)')" "$out"
echo "colour blue" > "$work/bad.conf"
err=$("$velmora" squid-helper -c "$work/bad.conf" 2>&1 </dev/null)
expect_contains "unknown setting named with file:line" "bad.conf:1: unknown setting 'colour'" "$err"

# ---- no list at start: answers by --on-error, never exits -------------------
while IFS='|' read -r expected args; do
  eval "set -- $args"
  out=$(echo "5 http://example.com/" | "$velmora" squid-helper -l "$work/missing.list" "$@" 2>"$work/onerror.err")
  expect_eq "on-error answer of '$args'" "$expected" "$out"
done <<TABLE
5 OK message="no list loaded"|
5 OK message="no list loaded"|--on-error deny
5 ERR message="no list loaded"|--on-error allow
5 OK status=302 url="http://block.example/"|--mode rewrite --deny-url http://block.example/
5 ERR message="no list loaded"|--mode rewrite --deny-url http://block.example/ --on-error allow
TABLE
expect_contains "reason logged with a timestamp" "velmora: no list serves, answering by --on-error: cannot read list" \
  "$(cat "$work/onerror.err")"
[[ "$(cat "$work/onerror.err")" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9:]{8}\ velmora: ]] ||
  fail "helper log line without a timestamp: $(cat "$work/onerror.err")"

out=$(printf '%s\n' "http://www.example.net/x 127.0.0.1/- - GET" "http://shop.example.com/a?id=1&utm_source=m" \
  "3 http://old.example.com/p" "4 http://example.com/" "http://news.example.com/" |
  helper_answers --mode rewrite --deny-url 'http://block.example/?why="deny"')
expected=$(printf '%s\n' 'OK status=302 url="http://block.example/?why=\"deny\""' \
  'OK rewrite-url="http://shop.example.com/a?id=1"' '3 OK rewrite-url="http://new.example.com/p"' '4 ERR' \
  'OK status=302 url="http://block.example/?why=\"deny\""')
expect_eq "rewrite answers" "$expected" "$out"

# ---- SIGHUP reload ----------------------------------------------------------
cp "$work/deny.list" "$work/live.list"
coproc HELPER { exec "$velmora" squid-helper -l "$work/live.list" 2>"$work/helper.err"; }
helper_pid=$HELPER_PID
ask() { echo "$1" >&"${HELPER[1]}"; read_answer "${HELPER[0]}"; }
expect_eq "before reload" ERR "$(ask http://example.com/)"
echo "example.com U D" >> "$work/live.list"
denied_com='OK message="entry example.com"'
kill -HUP "$helper_pid"
answer=ERR
for _ in $(seq 1 50); do
  answer=$(ask http://example.com/)
  [ "$answer" == "$denied_com" ] && break
  sleep 0.1
done
expect_eq "after reload" "$denied_com" "$answer"
# Reloads that would turn the filter off are refused; the old list serves.
refused_reloads=0
refuse_reload() { # what: the list file has been spoiled
  kill -HUP "$helper_pid"
  refused_reloads=$((refused_reloads + 1))
  for _ in $(seq 1 50); do
    [ "$(grep -c "reload refused" "$work/helper.err")" -ge "$refused_reloads" ] && break
    sleep 0.1
  done
  expect_contains "refused reload ($1) logged" "reload refused, the previous lists stay in use: $2" \
    "$(grep "reload refused" "$work/helper.err" | tail -1)"
  expect_eq "old list serves after a refused reload ($1)" "$denied_com" "$(ask http://example.com/)"
}
: > "$work/live.list"
refuse_reload "empty list" "the lists load no entry"
head -2 "$work/deny.list" > "$work/live.list"; echo "example.com U D" >> "$work/live.list"
refuse_reload "truncated list" "the new lists hold 1 of the 7 entries serving now, below the 50%"
rm "$work/live.list"
refuse_reload "unreadable list" "cannot read list"
exec {HELPER[1]}>&-
wait "$helper_pid"
expect_eq "helper exit status" 0 "$?"
helper_pid=

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all velmora command checks passed"
