# Sourced by the scripts that need a throwaway SoftHSM2 token store.
# softhsm_store DIR makes DIR/tokens and DIR/softhsm2.conf and exports
# SOFTHSM2_CONF, so that SoftHSM2 in this process and its children uses that
# store only.
softhsm_store() {
  mkdir -p "$1/tokens"
  cat >"$1/softhsm2.conf" <<CONF
directories.tokendir = $1/tokens
objectstore.backend = file
log.level = ERROR
slots.removable = false
CONF
  SOFTHSM2_CONF=$1/softhsm2.conf
  export SOFTHSM2_CONF
}
