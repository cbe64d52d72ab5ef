# The figures of one timed pair, from the hyperfine JSON reports of its
# rounds (jq -s): in each round the ratio of the medians of commands $a and
# $b, then the median of those ratios, their lowest and highest, and the
# medians of both commands' times in ms, as "ratio low high a_ms b_ms".
def median: sort | .[(length - 1) / 2 | floor];
def r3: . * 1000 | round / 1000;
map([.results[].times | median]) as $rounds
| ($rounds | map(.[$a] / .[$b])) as $ratios
| [($ratios | median), ($ratios | min), ($ratios | max),
   ($rounds | map(.[$a]) | median) * 1000, ($rounds | map(.[$b]) | median) * 1000]
| map(r3 | tostring) | join(" ")
