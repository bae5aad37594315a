# Sourced by the scripts that run the built checker by themselves (demo.sh, screenshots.sh).

# fresh_run_folder BUILD DEST: makes DEST/run a fresh copy of BUILD's run folder (the program, its
# settings, nmap, the translations and an empty data/), so that the run starts from the built-in
# server address and demo credential whatever lists the operator has saved in BUILD/run/data.
# Returns 2, saying so, when BUILD lacks part of a complete build, the local server included.
fresh_run_folder() {
    local build=$1 dest=$2 file
    for file in run/duz-checker run/nmap/nmap run/duz-checker.ini run/translations \
        server/janus/janus.jcfg; do
        if [ ! -e "$build/$file" ]; then
            echo "The build is incomplete ($build/$file is missing); run scripts/build.sh first." >&2
            return 2
        fi
    done
    mkdir -p "$dest/run/data" "$dest/run/nmap" &&
        cp "$build/run/duz-checker" "$build/run/duz-checker.ini" "$dest/run/" &&
        cp "$build/run/nmap/nmap" "$dest/run/nmap/" &&
        cp -r "$build/run/translations" "$dest/run/"
}
