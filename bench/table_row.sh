# One row of the bench table, | what | ours | theirs | ratio | goal |. The
# ratio says how ours compares with theirs: "1/x" when ours is x times
# smaller, "x" when ours is x times larger. Sourced by the scripts that print
# rows (codec_rows.sh, process_compare.sh).
#
#   row WHAT OURS THEIRS UNIT GOAL
row() {
  awk -v w="$1" -v a="$2" -v b="$3" -v u="$4" -v g="$5" 'BEGIN {
    if (a <= 0 || b <= 0) r = "-";
    else if (a <= b) r = sprintf("1/%.1f", b / a);
    else r = sprintf("%.1f", a / b);
    printf "| %-34s | %12s %-4s | %12s %-4s | %7s | %-14s |\n", w, a, u, b, u,
      r, g }'
}
