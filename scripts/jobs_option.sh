# Sourced by run.sh and test.sh: reads "-j N" (or "--jobs N", "--jobs=N",
# "-jN") from their arguments into VELMORA_JOBS, which build.sh honours.
while [ $# -gt 0 ]; do
  case "$1" in
    -j|--jobs)
      [ $# -ge 2 ] || { echo "$(basename "$0"): $1 needs a number" >&2; exit 2; }
      export VELMORA_JOBS="$2"; shift 2 ;;
    --jobs=*) export VELMORA_JOBS="${1#--jobs=}"; shift ;;
    -j*) export VELMORA_JOBS="${1#-j}"; shift ;;
    -h|--help)
      echo "usage: $(basename "$0") [-j N]   (N: the most compile jobs at once; or set VELMORA_JOBS)"
      exit 0 ;;
    *) echo "$(basename "$0"): unknown argument '$1' (usage: $(basename "$0") [-j N])" >&2; exit 2 ;;
  esac
done
