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

# softhsm_module prints the path of SoftHSM2's module (from its package's file
# list, else the usual library folders); nothing when there is none.
softhsm_module() {
  _softhsm_module=$(dpkg -L libsofthsm2 2>/dev/null | grep 'libsofthsm2.so$' | head -n1 || true)
  if [ -z "$_softhsm_module" ]; then
    _softhsm_module=$(find /usr/lib /usr/local/lib /usr/lib64 -name libsofthsm2.so 2>/dev/null | head -n1 || true)
  fi
  if [ -n "$_softhsm_module" ] && [ -f "$_softhsm_module" ]; then printf '%s\n' "$_softhsm_module"; fi
}

# softhsm_token LABEL USER_PIN [SO_PIN] initialises a token in the store, with
# the SO PIN given, else one made for it and forgotten at once; softhsm2-util's
# complaint, if any, goes to standard error.
softhsm_token() {
  _softhsm_so_pin=${3:-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')}
  softhsm2-util --init-token --free --label "$1" --so-pin "$_softhsm_so_pin" --pin "$2" >/dev/null
  _softhsm_status=$?
  unset _softhsm_so_pin
  return $_softhsm_status
}
