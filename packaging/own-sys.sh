# Sourced by the packages' scripts and the init script before they change
# /sys, from /usr/share/osidentity-hal-tool/own-sys.sh.
#
# Whether /sys is this machine's own to change: not a chroot's (schroot,
# sbuild, rpm --root, mock, or a mount namespace that shares its PID 1 with
# another), whose /sys may be the host's, nor a container's, where a
# privileged one sees the host's /sys with the container's groups. Only
# positive evidence counts: PID 1 is an init that machines boot, and nothing
# says container. containerd and runc, the runtime of most Kubernetes nodes,
# leave no mark of their own, and anything unreadable is no evidence. The
# boot-time rule opens the attributes where the tree boots.
own_sys() {
	[ "$(stat -Lc %d:%i /proc/1/root 2>/dev/null)" = "$(stat -c %d:%i /)" ] || return 1
	case $(cat /proc/1/comm 2>/dev/null) in
	systemd | init | runit | openrc-init) ;;
	*) return 1 ;;
	esac
	if command -v systemd-detect-virt >/dev/null 2>&1 && systemd-detect-virt --quiet --container; then
		return 1
	fi
	[ ! -e /run/.containerenv ] && [ ! -e /.dockerenv ] || return 1
	own_sys_environ=$(tr '\0' '\n' 2>/dev/null </proc/1/environ) || return 1
	! printf '%s\n' "$own_sys_environ" | grep -qE '^(container|KUBERNETES_SERVICE_HOST)='
}
