#!/usr/bin/env bash
# SELECT 1 through "/select" (JSON) at 32 concurrent clients against PostgreSQL, with the pool of
# idle database connections on (default settings) and off (PoolMaxIdle=0), in the same run;
# requests per second, latency percentiles, errors, the server's peak RSS and its most threads.
# Floors in the same run, from pgbench on the same server and 32 clients: SELECT 1 on kept
# connections, the same with the session reset every request costs (DISCARD ALL), and one new
# connection per SELECT 1. GET "/" comes from bench/http/run.sh, run afterwards.
# Needs the PostgreSQL of `eval "$(scripts/dbservers env)"`; builds nothing.
#   bench/pool/run.sh [build folder, default build/release] [duration, default 20s]
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
duration=${2:-20s}
seconds=${duration%s}
program=$build/bin/Bramble_srv
pgbench=/usr/lib/postgresql/15/bin/pgbench
[[ -x $program ]] || { echo "missing $program (build Bramble_srv first)" >&2; exit 1; }
command -v wrk > /dev/null || { echo "wrk is not installed" >&2; exit 1; }
[[ -x $pgbench ]] || { echo "pgbench is not installed" >&2; exit 1; }
[[ -n ${BRAMBLE_PG_HOST:-} ]] || { echo 'no PostgreSQL: eval "$(scripts/dbservers env)" first' >&2; exit 1; }

folder=$(mktemp -d)
server=""
sampler=""
cleanup() {
  [[ -n $sampler ]] && kill "$sampler" 2> /dev/null || true
  [[ -n $server ]] && kill "$server" 2> /dev/null && wait "$server" 2> /dev/null || true
  rm -rf "$folder"
}
trap cleanup EXIT

params="{\"tipo_sgdb\":2,\"host\":\"$BRAMBLE_PG_HOST\",\"port\":$BRAMBLE_PG_PORT,\"database\":\"$BRAMBLE_PG_DATABASE\",\"user\":\"$BRAMBLE_PG_USER\",\"password\":\"$BRAMBLE_PG_PASSWORD\"}"
cat > "$folder/select.lua" << LUA
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Basic $(printf 'admin:plovr' | base64)"
wrk.body = '{"params":$params,"sql":"SELECT 1","binario":false}'
LUA

# Starts Bramble_srv from its own folder with the given extra settings lines; sets `server`
# (its process) and `port`.
start_server() { # start_server NAME SETTINGS
  local dir=$folder/$1
  mkdir -p "$dir"
  cp "$program" "$dir/Bramble_srv"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("0.0.0.0", 0)); print(s.getsockname()[1])')
  printf '[srv]\nHost=\nPort=%s\nUser=\nPass=\n%b' "$port" "$2" > "$dir/Bramble_srv.ini"
  "$dir/Bramble_srv" > "$dir/out.txt" < /dev/null &
  server=$!
  for _ in $(seq 200); do grep -q "Servidor ativo" "$dir/out.txt" 2> /dev/null && break; sleep 0.05; done
  grep -q "Servidor ativo" "$dir/out.txt" || { cat "$dir/out.txt" >&2; exit 1; }
}

stop_server() {
  kill "$server" 2> /dev/null || true
  wait "$server" 2> /dev/null || true
  server=""
}

# The most threads the server had, sampled every 50 ms.
sample_threads() { # sample_threads PID FILE
  local most=0 now
  while now=$(awk '/^Threads:/ {print $2}' "/proc/$1/status" 2> /dev/null); do
    ((now > most)) && most=$now && echo "$most" > "$2"
    sleep 0.05
  done
}

# CPU seconds (user + system) a process has used; with "children", also those of its
# children that ended (PostgreSQL's postmaster collects its backends').
cpu_seconds() { # cpu_seconds PID [children]
  awk -v tick="$(getconf CLK_TCK)" -v kids="${2:-}" '{ sub(/^.*\) /, ""); t = $12 + $13;
    if (kids != "") t += $14 + $15; printf "%.3f", t / tick }' "/proc/$1/stat"
}

# CPU seconds of every PostgreSQL process of the server on $BRAMBLE_PG_PORT, ended backends
# included (other sessions on the same server count too).
postgres_cpu() {
  local postmaster total
  postmaster=$(pgrep -f "postgres .*-p $BRAMBLE_PG_PORT( |$)" | head -1)
  total=$(cpu_seconds "$postmaster" children)
  for child in $(pgrep -P "$postmaster"); do
    total=$(awk -v a="$total" -v b="$(cpu_seconds "$child" 2> /dev/null || echo 0)" 'BEGIN { print a + b }')
  done
  echo "$total"
}

select_run() { # select_run NAME SETTINGS
  local name=$1 rps p50 p99 errors rss threads srv0 pg0 srv_us pg_us requests
  start_server "$name" "$2"
  sample_threads "$server" "$folder/$name.threads" &
  sampler=$!
  wrk -t2 -c32 -d2s -s "$folder/select.lua" "http://127.0.0.1:$port/select" > /dev/null # warm-up
  srv0=$(cpu_seconds "$server")
  pg0=$(postgres_cpu)
  wrk -t2 -c32 -d"$duration" --latency -s "$folder/select.lua" "http://127.0.0.1:$port/select" > "$folder/$name.txt"
  requests=$(awk '/requests in/ {print $1}' "$folder/$name.txt")
  srv_us=$(awk -v a="$srv0" -v b="$(cpu_seconds "$server")" -v n="$requests" 'BEGIN { printf "%.0f", (b - a) * 1e6 / n }')
  pg_us=$(awk -v a="$pg0" -v b="$(postgres_cpu)" -v n="$requests" 'BEGIN { printf "%.0f", (b - a) * 1e6 / n }')
  kill "$sampler" 2> /dev/null || true
  wait "$sampler" 2> /dev/null || true
  sampler=""
  rps=$(awk '/^Requests\/sec/ {print $2}' "$folder/$name.txt")
  p50=$(awk '$1 == "50%" {print $2}' "$folder/$name.txt")
  p99=$(awk '$1 == "99%" {print $2}' "$folder/$name.txt")
  errors=$(grep -E "Socket errors|Non-2xx" "$folder/$name.txt" | tr -s ' \n' ' ' || true)
  rss=$(awk '/^VmHWM/ {print $2, $3}' "/proc/$server/status")
  threads=$(cat "$folder/$name.threads" 2> /dev/null || echo "?")
  stop_server
  printf '%-16s %10s req/s   p50 %8s   p99 %8s   peak RSS %9s   threads %3s   %s\n' \
    "$name" "$rps" "$p50" "$p99" "$rss" "$threads" "${errors:-no errors}"
  printf '%-16s CPU per request: Bramble_srv %s us, PostgreSQL %s us\n' "" "$srv_us" "$pg_us"
  echo "$rps" > "$folder/$name.rps"
}

pgbench_run() { # pgbench_run NAME SCRIPT [pgbench options]
  local name=$1 script=$2 pg0 tps done pg_us
  shift 2
  printf '%b' "$script" > "$folder/$name.sql"
  pg0=$(postgres_cpu)
  PGPASSWORD=$BRAMBLE_PG_PASSWORD "$pgbench" -n -h "$BRAMBLE_PG_HOST" -p "$BRAMBLE_PG_PORT" \
    -U "$BRAMBLE_PG_USER" -c 32 -j 2 -T "$seconds" "$@" -f "$folder/$name.sql" "$BRAMBLE_PG_DATABASE" \
    > "$folder/$name.txt" 2>&1
  tps=$(awk '/^tps/ {print $3}' "$folder/$name.txt")
  done=$(awk '/actually processed/ {print $NF}' "$folder/$name.txt")
  pg_us=$(awk -v a="$pg0" -v b="$(postgres_cpu)" -v n="$done" 'BEGIN { printf "%.0f", (b - a) * 1e6 / n }')
  printf '%-16s %10s req/s   (pgbench, 32 clients; PostgreSQL CPU per request %s us)\n' "$name" "$tps" "$pg_us"
  echo "$tps" > "$folder/$name.rps"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
select_run pooled ""
select_run unpooled "PoolMaxIdle=0\n"
pgbench_run floor-kept "SELECT 1;\n"
pgbench_run floor-reset "SELECT 1;\nDISCARD ALL;\n"
pgbench_run floor-connect "SELECT 1;\n" -C
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
pooled=$(cat "$folder/pooled.rps")
echo "pooled / unpooled: $(ratio "$pooled" "$(cat "$folder/unpooled.rps")")x;" \
  "pooled / one-connection desktop backend (3,200 req/s): $(ratio "$pooled" 3200)x;" \
  "pooled / Node.js service (55 req/s): $(ratio "$pooled" 55)x"
echo "pooled / floor-reset (what PostgreSQL itself gives for the same two statements): $(ratio "$pooled" "$(cat "$folder/floor-reset.rps")");" \
  "unpooled / floor-connect: $(ratio "$(cat "$folder/unpooled.rps")" "$(cat "$folder/floor-connect.rps")")"

echo "GET \"/\" at 32 clients (bench/http/run.sh):"
"$root/bench/http/run.sh" "$build" "$duration"
