# Sourced by the server configuration generators: reads one value of the program's settings file.

# ini_value FILE SECTION KEY: the value of KEY in [SECTION] of an INI file, on standard output
# (nothing when it is missing), with the blanks around it and a CR line end taken off.
ini_value() {
    awk -v want_section="$2" -v want_key="$3" '
        /^[ \t]*\[/ { section = $0; gsub(/^[ \t]*\[|\][ \t]*$/, "", section); next }
        section == want_section {
            line = $0
            sub(/^[ \t]+/, "", line)
            eq = index(line, "=")
            if (eq == 0) next
            key = substr(line, 1, eq - 1)
            sub(/[ \t]+$/, "", key)
            if (key != want_key) next
            value = substr(line, eq + 1)
            gsub(/^[ \t]+|[ \t\r]+$/, "", value)
            print value
            exit
        }' "$1"
}
