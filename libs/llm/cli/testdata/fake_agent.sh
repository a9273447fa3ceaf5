#!/bin/sh
# A fake command-line agent for the runner tests. $1 names the scenario; it prints the JSON lines
# the scenario needs, and misbehaves on purpose where the scenario asks.
text() { printf '{"type":"text","text":"%s"}\n' "$1"; }
result() { printf '{"type":"result","model":"fake"}\n'; }
case "$1" in
  exit) exit "$2" ;;
  killself) kill -9 $$ ;;
  noise)
    echo "Welcome to the fake agent v1"
    echo '[{"type":"text","text":"array"}]'
    echo ""
    echo '   '
    echo '{"type":"text","text":"unclosed"'
    text hello
    result ;;
  after_result)
    result
    text late
    echo '{"type":"error","message":"late error"}'
    exit 5 ;;
  stderr)
    i=0
    while [ $i -lt 1000 ]; do printf '%099d\n' $i >&2; i=$((i+1)); done
    printf 'last line\n' >&2
    exit 1 ;;
  error)
    echo '{"type":"error","message":"429 rate limit reached"}'
    exec sleep 30 ;;
  ignore_term)
    trap '' TERM
    text waiting
    while :; do sleep 0.05; done ;;
  quick_term)
    text waiting
    exec sleep 30 ;;
  background)
    sleep 300 >/dev/null 2>&1 &
    echo $! > "$2"
    text hello
    exit 0 ;;
  record)
    { printf 'argv'; for a in "$@"; do printf ' [%s]' "$a"; done; printf '\n'
      printf 'cwd %s\n' "$(pwd)"
      env | grep '^PELM_' | sort
      printf 'stdin '; cat; printf '\n'; } > "$2"
    result ;;
  noread)
    result
    head -c 10000000 /dev/zero | tr '\0' 'x'
    exit 0 ;;
  readall)
    cat > /dev/null
    result ;;
  writefirst)
    text first
    cat > /dev/null
    result ;;
  hang) exec sleep 30 ;;
  flood) exec yes '{"type":"text","text":"x"}' ;;
  line)
    # A text line of exactly $2 bytes, its line feed included.
    printf '{"type":"text","text":"'
    head -c $(($2 - 26)) /dev/zero | tr '\0' 'x'
    printf '"}\n'
    result ;;
  finished_flag)
    echo '{"type":"final"}'
    cat > /dev/null
    result ;;
esac
