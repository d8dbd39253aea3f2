# EXTRA file for the shared bench_peers.sh: two tavrix builds side by side
# in one run, OURS_BIN as "tavrix" and BASE_BIN as "tavrix-base" (the build
# before a change), so that their medians can be compared. bench/peers.sh
# uses it when BASE_BIN is set.
. "${SHARED:?}/bench/ours.tavrix.sh"
eval "$(declare -f ours | sed -e '1s/^ours /ours_new /')"
eval "$(declare -f ours_new | sed -e '1s/^ours_new /ours_base /' -e 's/ours:tavrix/ours:tavrix-base/' \
  -e 's/\$OURS_BIN/$BASE_BIN/g')"
ours() {
  ours_new "$@"
  ours_base "$@"
}
