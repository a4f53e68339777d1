# The ratios chart: time per operation of the bridge and of the JDK wrapper, each
# divided by that of direct C calls. Called by bench/run.sh with
#   gnuplot -e "datafile='...'; outfile='...'" ratios.gp
set terminal pngcairo size 1200,600 font "DejaVu Sans,11" enhanced
set output outfile
set title "Cost per operation relative to direct C calls into SoftHSM2 (1 = C; lower is better)" font ",13"
set datafile missing "?"
set style data histograms
set style histogram clustered gap 1.5
set style fill solid 0.9 border rgb "#333333"
set boxwidth 1
set ylabel "time / C time"
set yrange [0:*]
set offsets 0, 0, graph 0.12, 0
set grid ytics lc rgb "#dddddd"
set key top right box opaque
set xtics nomirror scale 0 font ",10"
set ytics nomirror
set border 3
set bmargin 5
# The JDK wrapper has no C_GetFunctionStatus: say so where its bar would stand.
set label 1 "n/a" at first 1.0/7, first 0.1 center font ",9" tc rgb "#666666" noenhanced front
# The floor: as fast as C.
set arrow 1 from graph 0, first 1 to graph 1, first 1 nohead dt 2 lw 1.5 lc rgb "#555555" front
# Two bars per cluster of width 1/(2 + gap): their centres lie 1/7 left and right of the cluster's.
plot datafile using 2:xtic(1) title "bridge / C" lc rgb "#2b6cb0", \
     '' using 3 title "JDK wrapper / C" lc rgb "#dd8a2a", \
     '' using ($0 - 1.0/7):2:(sprintf("%.2f", $2)) with labels offset 0, 0.7 font ",8" notitle, \
     '' using ($0 + 1.0/7):3:(sprintf("%.2f", $3)) with labels offset 0, 0.7 font ",8" notitle
