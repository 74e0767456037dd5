# One row of the bench table, | what | ours | theirs | ratio | goal |, with
# the ratio of theirs to ours as "1/x". Sourced by the scripts that print
# rows (codec_rows.sh, process_compare.sh).
#
#   row WHAT OURS THEIRS UNIT GOAL
row() {
  awk -v w="$1" -v a="$2" -v b="$3" -v u="$4" -v g="$5" 'BEGIN {
    printf "| %-34s | %12s %-4s | %12s %-4s | %7s | %-14s |\n", w, a, u, b, u,
      (a > 0 ? sprintf("1/%.1f", b / a) : "-"), g }'
}
