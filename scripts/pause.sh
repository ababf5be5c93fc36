# Sourced by the project's scripts: `pause SECONDS` waits that long in the
# `wait` builtin, which a trapped signal ends at once.  A `sleep` in the
# foreground would lose an interrupt that comes just as it ends: the shell
# takes it for one the command caught, and runs no trap.
pause() {
    sleep "$1" &
    wait "$!"
}
