# shellcheck shell=bash
# The tests' own system log (system_log.py beside this file) for test
# scripts in bash, sourced by them:
#
#   zeb_system_log_enter "$0" "$@"   first: runs the script again under the
#                                    catcher, unless it already is (exit 77
#                                    where it cannot be had)
#   zeb_system_log_take              what was logged since the last take,
#                                    one line a message, then forgotten
#   zeb_system_log_listener STATE    absent, refusing or listening: what a
#                                    program finds at /dev/log from now on
#
# A line reads as logger's words would: -t|zeb-door|-p|user.warning|--|MESSAGE|
zeb_system_log_catcher=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/system_log.py
zeb_system_log_python=${ZEB_TEST_PYTHON:-python3}

zeb_system_log_enter() {  # SCRIPT [ARG...]
  [[ -n ${ZEB_TEST_SYSTEM_LOG-} ]] && return 0
  exec "$zeb_system_log_python" "$zeb_system_log_catcher" run -- bash "$@"
}

zeb_system_log_take() {
  "$zeb_system_log_python" "$zeb_system_log_catcher" take
}

zeb_system_log_listener() {  # absent|refusing|listening
  "$zeb_system_log_python" "$zeb_system_log_catcher" listener "$1"
}
