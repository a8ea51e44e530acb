# Draws the bundled DAX closes with both smoothers at a few phases and lengths. Called by
# plot.sh, which sets csv (smooth.lua's output), out (the PNG) and first (the first row drawn).
set terminal pngcairo size 1200,1000 font "DejaVu Sans,11" linewidth 1.3
set output out
set datafile separator ","
set datafile columnheaders
set multiplot layout 2,1 title "DAX daily closes, the last 300 trading days of the bundled series (1997-1998)"
set grid lc rgb "#dddddd"
set key top left box opaque
set ylabel "index points"
set xlabel "year"
set autoscale xfix

price = "#909090"
set title "vak, length 20, at phase -100, 0 and 100: -100 lags the most, 100 overshoots the turns"
plot csv every ::first using "t":"DAX" with lines lc rgb price lw 1 title "DAX close", \
     '' every ::first using "t":"vak_-100_20" with lines lc rgb "#1f77b4" lw 2 title "vak:-100:20", \
     '' every ::first using "t":"vak_0_20" with lines lc rgb "#2ca02c" lw 2 title "vak:0:20", \
     '' every ::first using "t":"vak_100_20" with lines lc rgb "#d62728" lw 2 title "vak:100:20"

set title "vak (adaptive, solid) and tov (fixed rate, dashed) at lengths 10 and 40"
plot csv every ::first using "t":"DAX" with lines lc rgb price lw 1 title "DAX close", \
     '' every ::first using "t":"vak_0_10" with lines lc rgb "#d62728" lw 2 title "vak:0:10", \
     '' every ::first using "t":"tov_10" with lines lc rgb "#d62728" lw 2 dt 2 title "tov:10", \
     '' every ::first using "t":"vak_0_40" with lines lc rgb "#1f77b4" lw 2 title "vak:0:40", \
     '' every ::first using "t":"tov_40" with lines lc rgb "#1f77b4" lw 2 dt 2 title "tov:40"
unset multiplot
