#!/bin/sh
# The smoke run of a fuzz target: FOLDER is emptied (it takes what the run
# adds to the corpus, and a run must start from the same inputs everywhere),
# then the target runs from inside it with the arguments given, at fixed
# addresses where the system allows it: with the same seed a target that
# reads no clock then takes the same inputs on every run (where objects lie
# in memory changes the order of hashed containers, and with it which inputs
# look new; the script engine seeds its hashes from the clock).
# Usage: smoke.sh FOLDER TARGET [ARGUMENTS...]
set -eu
folder=$1
shift
rm -rf "$folder"
mkdir -p "$folder"
cd "$folder"
if setarch -R true 2>/dev/null; then
    exec setarch -R "$@"
fi
exec "$@"
