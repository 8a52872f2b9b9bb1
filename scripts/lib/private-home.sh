# Sourced first by screenshot scripts whose pictures show paths under /home:
#   . "$(dirname "$0")/lib/private-home.sh" "$@"
# It runs the script again in a private mount namespace and mounts a scratch /home there, so no
# path of the machine that takes the pictures shows.
if [[ -z ${VLD_SHOTS_PRIVATE:-} ]]; then
  exec unshare --mount --propagation private env VLD_SHOTS_PRIVATE=1 "$0" "$@"
fi
mount -t tmpfs vld-shots /home
