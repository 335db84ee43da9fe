#!/bin/bash
# Runs fuzz targets one after another, two at a time:
#   bash fuzz/run.sh SECONDS target...
# Corpus in fuzz/out/corpus/<target>, crashes in fuzz/out/crash/<target>.
cd "$(dirname "$0")/out"
secs=$1; shift
for t in "$@"; do
  mkdir -p corpus/$t crash/$t
  ./$t corpus/$t -max_total_time=$secs -rss_limit_mb=2048 -malloc_limit_mb=400 -timeout=${TIMEOUT:-20} \
      -artifact_prefix=crash/$t/ ${FLAGS:-} -print_final_stats=1 > log.$t 2>&1 &
  while (( $(jobs -r | wc -l) >= 2 )); do wait -n; done
done
wait
