# The programs as "target|installed name". The build tree keeps the short names that tests and
# scripts use; installed, every program carries the product's prefix, so none can collide with
# another package's programs. Used by the install rules and the install tests.
include_guard(GLOBAL)
set(QUILLARK_INSTALLED_PROGRAMS
  "quillark|quillark"
  "updater|quillark-updater"
  "log_util|quillark-log-util"
  "ble_update|quillark-ble-update"
  "quillark-station|quillark-station"
  "quillark-package|quillark-package"
  "quillark-sim|quillark-sim"
  "quillark-login|quillark-login")
