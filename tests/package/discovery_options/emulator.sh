# Stands in for an emulator: notes each command it runs in the log named first, then
# runs it.
log=$1
shift
printf '%s\n' "$*" >> "$log"
exec "$@"
