# The ratios chart: per operation the bridge's time against the JDK wrapper's,
# paired in one process (bars: median of the pairs, whiskers: their range), and
# against direct C calls, in one process. Called by bench/run.sh with
#   gnuplot -e "datafile='...'; outfile='...'" ratios.gp
set terminal pngcairo size 1200,600 font "DejaVu Sans,11" enhanced
set output outfile
set title "The bridge's time per operation against the JDK wrapper and against direct C calls (1 = as fast; lower is better)" font ",13"
set datafile missing "?"
set style data histograms
set style histogram errorbars gap 1.5 lw 1
set style fill solid 0.9 border rgb "#333333"
set boxwidth 1
set ylabel "bridge time / other time"
set yrange [0:*]
set offsets 0, 0, graph 0.12, 0
set grid ytics lc rgb "#dddddd"
set key top right box opaque
set xtics nomirror scale 0 font ",10"
set ytics nomirror
set border 3
set bmargin 5
# The JDK wrapper has no C_GetFunctionStatus: say so where its bar would stand.
set label 1 "n/a" at first -1.0/7, first 0.1 center font ",9" tc rgb "#666666" noenhanced front
# As fast as the other.
set arrow 1 from graph 0, first 1 to graph 1, first 1 nohead dt 2 lw 1.5 lc rgb "#555555" front
# Two bars per cluster of width 1/(2 + gap): their centres lie 1/7 left and right of the cluster's.
plot datafile using 2:3:4:xtic(1) title "bridge / JDK wrapper (paired in one process; whiskers: range of the pairs)" lc rgb "#2b6cb0", \
     '' using 5:6:7 title "bridge / direct C (in one process)" lc rgb "#7a9a3a", \
     '' using ($0 - 1.0/7):4:(sprintf("%.2f", $2)) with labels offset 0, 0.7 font ",8" notitle, \
     '' using ($0 + 1.0/7):5:(sprintf("%.2f", $5)) with labels offset 0, 0.7 font ",8" notitle
