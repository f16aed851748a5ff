# Sourced by a script that runs as root in a mount namespace of its own (unshare --mount).
# mount_root_overlay LOWER: a private /tmp, and on /tmp/root a writable overlay of the read-only
# root LOWER (debian_root.sh) with its own /proc, /dev, /tmp and /run. All of it goes away with
# the namespace.
mount_root_overlay() {
    mount --make-rprivate /
    mount -t tmpfs tmpfs /tmp
    mkdir /tmp/upper /tmp/work /tmp/root
    mount -t overlay overlay -o "lowerdir=$1,upperdir=/tmp/upper,workdir=/tmp/work" /tmp/root
    mount -t proc proc /tmp/root/proc
    mount --rbind /dev /tmp/root/dev
    mount -t tmpfs tmpfs /tmp/root/tmp
    mount -t tmpfs tmpfs /tmp/root/run
}
