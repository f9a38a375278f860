#!/usr/bin/env bash
# CPU-bound SQLite queries through "/select": one alone, two at once and 32 at once. Prints,
# for each, the wall time of the batch and the server's CPU time per query (utime + stime of
# the process), and the same for the sqlite3 shell running the query in separate processes
# (the floor, measured in the same run: the machine is shared, so compare ratios).
#   bench/server/cpu-scaling.sh [build folder, default build/release] [rounds, default 3]
# With PERF=1 it also records the server under `perf record -g` during the two-at-once
# batches and prints the top frames.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
rounds=${2:-3}
program=$build/bin/Bramble_srv
[[ -x $program ]] || { echo "missing $program (build Bramble_srv first)" >&2; exit 1; }
command -v sqlite3 > /dev/null || { echo "sqlite3 is not installed" >&2; exit 1; }

folder=$(mktemp -d)
server=""
cleanup() {
  [[ -n $server ]] && kill "$server" 2> /dev/null && wait "$server" 2> /dev/null || true
  rm -rf "$folder"
}
trap cleanup EXIT

sql='with recursive c(x) as (select 1 union all select x+1 from c where x<2000000) select count(*) from c'
sqlite3 "$folder/bench.sqlite" 'create table t(x integer)'
cp "$program" "$folder/Bramble_srv"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("0.0.0.0", 0)); print(s.getsockname()[1])')
printf '[srv]\nHost=\nPort=%s\nUser=\nPass=\n' "$port" > "$folder/Bramble_srv.ini"
"$folder/Bramble_srv" > "$folder/out.txt" < /dev/null &
server=$!
for _ in $(seq 200); do grep -q "Servidor ativo" "$folder/out.txt" 2> /dev/null && break; sleep 0.05; done
grep -q "Servidor ativo" "$folder/out.txt" || { cat "$folder/out.txt" >&2; exit 1; }

body="{\"params\":{\"tipo_sgdb\":5,\"database\":\"$folder/bench.sqlite\"},\"sql\":\"$sql\",\"binario\":false}"
auth=$(printf 'admin:plovr' | base64)
ticks=$(getconf CLK_TCK)

server_cpu() { awk '{print $14 + $15}' "/proc/$server/stat"; }
now() { date +%s.%N; }

query() {
  curl -s -o /dev/null -w '%{http_code}' -H "Authorization: Basic $auth" \
    -H 'Content-Type: application/json' --data "$body" "http://127.0.0.1:$port/select" |
    grep -q 200 || echo "request failed" >&2
}

# batch N: N queries at once through the server; prints wall seconds and server CPU s/query.
batch() {
  local n=$1 start cpu0 cpu1 end
  cpu0=$(server_cpu)
  start=$(now)
  for _ in $(seq "$n"); do query & done
  wait $(jobs -p | grep -v "^$server\$") 2> /dev/null || true
  end=$(now)
  cpu1=$(server_cpu)
  awk -v s="$start" -v e="$end" -v c0="$cpu0" -v c1="$cpu1" -v n="$n" -v t="$ticks" \
    'BEGIN { printf "%.3f %.3f", e - s, (c1 - c0) / t / n }'
}

# floor N: N sqlite3 shells at once; prints wall seconds and CPU s/query.
floor() {
  local n=$1
  /usr/bin/time -f '%e %U %S' bash -c "for i in \$(seq $n); do sqlite3 '$folder/bench.sqlite' '$sql' > /dev/null & done; wait" 2>&1 |
    awk -v n="$n" '{ printf "%.3f %.3f", $1, ($2 + $3) / n }'
}

query  # warm up: library load, first connection
printf '%-10s %-28s %-28s\n' "queries" "server: wall s, CPU s/query" "sqlite3: wall s, CPU s/query"
for n in 1 2 32; do
  for _ in $(seq "$rounds"); do
    printf '%-10s %-28s %-28s\n' "$n" "$(batch "$n")" "$(floor "$n")"
  done
done

if [[ ${PERF:-0} == 1 ]]; then
  perf record -q -g -p "$server" -o "$folder/perf.data" -- sleep 4 > /dev/null 2>&1 &
  recorder=$!
  sleep 0.3
  for _ in 1 2 3; do batch 2 > /dev/null; done
  wait "$recorder" || true
  perf report -i "$folder/perf.data" --no-children --stdio 2> /dev/null | grep -E '^ +[0-9]' | head -15
fi
