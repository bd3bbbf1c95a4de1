# bash completion for dirquest                                  -*- shell-script -*-
#
# Completes the leading options before the start points, the primaries, the
# arguments of -D, -regextype, -type, -xtype, -user, -group, -fstype and of the
# primaries that name files or commands, the command of -exec and the like up to
# its terminator, and file names everywhere else.
#
# The word lists below are also those of the zsh and fish completions, which the
# build makes from dirquest.zsh.in and dirquest.fish.in: keep each a quoted list
# of words assigned on its own.

_dirquest_leading_options='-H -L -P -D -O0 -O1 -O2 -O3 -j1 -j2 -j4 -j8 --'

_dirquest_primaries='! -not ( ) , -a -and -o -or
-amin -anewer -atime -cmin -cnewer -ctime -daystart -delete -d -depth -empty
-exec -executable -execdir -fls -follow -fprint -fprint0 -fprintf -fstype
-gid -group -ignore_readdir_race -ilname -iname -inum -ipath -iregex
-iwholename -links -lname -ls -maxdepth -mindepth -mmin -mount -mtime -name
-newer -noleaf -nogroup -nouser -noignore_readdir_race -nowarn -ok -okdir
-path -perm -print -print0 -printf -prune -quit -readable -regex -regextype
-samefile -size -type -uid -used -user -warn -wholename -writable -xdev
-xtype -false -true -help --help -version --version'

# -newerXY: X a timestamp of the file, Y that of the reference file or t for a date.
_dirquest_newer_xy=
for _dirquest_x in a B c m; do
    for _dirquest_y in a B c m t; do
        _dirquest_newer_xy+=" -newer$_dirquest_x$_dirquest_y"
    done
done
unset _dirquest_x _dirquest_y

_dirquest_debug_names='help tree search stat rates opt exec threads'

_dirquest_regex_types='pathkit-default awk egrep ed quill nybo-awk grep posix-awk
posix-basic posix-egrep posix-extended posix-minimal-basic sed'

_dirquest_type_letters='b c d p f l s'

# Puts the candidates of `compgen "$@"` into COMPREPLY, one per line of output
# (so that names with spaces stay whole).
_dirquest_reply() {
    mapfile -t COMPREPLY < <(compgen "$@")
}

_dirquest_files() {
    compopt -o filenames 2>/dev/null
    _dirquest_reply -f -- "$1"
}

# The file system types the kernel knows: the last field of /proc/filesystems.
_dirquest_fstypes() {
    local first second
    while read -r first second; do
        printf '%s\n' "${second:-$first}"
    done </proc/filesystems 2>/dev/null
}

# Is $1 the word that ends the command of -exec and the like: a semicolon,
# quoted or escaped as it must be typed?
_dirquest_is_terminator() {
    case $1 in
    '\;' | "';'" | '";"' | ';') return 0 ;;
    esac
    return 1
}

_dirquest() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    # Still among the leading options? They end at "--" or at the first other word.
    local leading=1 i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
        -H | -L | -P | -O* | -j*) ;;
        -D) ((i++)) ;;
        --)
            leading=0
            break
            ;;
        *)
            leading=0
            break
            ;;
        esac
    done

    # Within the command of -exec, -execdir, -ok or -okdir: its first word is a
    # command, the others file names, until ";" or "{} +" ends it.
    local command_at=0 after_command=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((command_at)); then
            if _dirquest_is_terminator "$word" ||
                [[ $word == + && ${COMP_WORDS[i - 1]} == '{}' ]]; then
                command_at=0
                ((i == COMP_CWORD - 1)) && after_command=1
            fi
        else
            case $word in
            -exec | -execdir | -ok | -okdir) command_at=$((i + 1)) ;;
            esac
        fi
    done
    if ((command_at)); then
        if ((command_at == COMP_CWORD)); then
            _dirquest_reply -c -- "$cur"
        else
            _dirquest_files "$cur"
        fi
        return 0
    fi

    case $prev in
    -D)
        if ((leading)); then
            # A comma-separated list: complete its last name.
            local done_part=
            [[ $cur == *,* ]] && done_part=${cur%,*},
            _dirquest_reply -P "$done_part" -W "$_dirquest_debug_names" -- "${cur##*,}"
            return 0
        fi
        ;;
    -regextype)
        _dirquest_reply -W "$_dirquest_regex_types" -- "$cur"
        return 0
        ;;
    -type | -xtype)
        _dirquest_reply -W "$_dirquest_type_letters" -- "$cur"
        return 0
        ;;
    -user)
        _dirquest_reply -u -- "$cur"
        return 0
        ;;
    -group)
        _dirquest_reply -g -- "$cur"
        return 0
        ;;
    -fstype)
        _dirquest_reply -W "$(_dirquest_fstypes)" -- "$cur"
        return 0
        ;;
    -amin | -atime | -cmin | -ctime | -gid | -inum | -links | -maxdepth | -mindepth | \
        -mmin | -mtime | -perm | -size | -uid | -used | -newer?t)
        # A number, a mode or a type name: nothing to offer.
        return 0
        ;;
    esac

    # After a command's terminator only the expression can go on.
    if ((after_command)) || [[ $cur == -* || $cur == [\!\(\),] ]]; then
        local words="$_dirquest_primaries $_dirquest_newer_xy"
        ((leading)) && words="$_dirquest_leading_options $words"
        _dirquest_reply -W "$words" -- "$cur"
        return 0
    fi
    _dirquest_files "$cur"
    return 0
}

complete -F _dirquest dirquest
