# Sourced by run.sh, test.sh and scripts/build.sh (after setting ROOT): the
# data folders the build is given, each from its variable in the environment,
# else beside the project root in ../shared/. Exports each as an absolute path.

declare -A vrl_data_folder_default=([VRL_VANILLA_DIR]=vanilla [VRL_ORACLE_DIR]=oracle [VRL_REALDATA_DIR]=realdata)
declare -A vrl_data_folder_holds=(
  [VRL_VANILLA_DIR]="the game's worldgen data that the programs carry: 1_19 ... 1_21_11 and parameter-lists/"
  [VRL_ORACLE_DIR]="the reference values the worldgen tests compare with"
  [VRL_REALDATA_DIR]="the real worlds and datapacks the tests read")

for vrl_variable in "${!vrl_data_folder_default[@]}"; do
  vrl_folder="${!vrl_variable:-$ROOT/../shared/${vrl_data_folder_default[$vrl_variable]}}"
  export "$vrl_variable=$(realpath -ms -- "$vrl_folder")"
done
unset vrl_variable vrl_folder

# vrl_require_data_folders VARIABLE...: stops the script with one line at the
# first variable whose folder is missing.
vrl_require_data_folders() {
  local variable
  for variable in "$@"; do
    if [[ ! -d "${!variable}" ]]; then
      echo "$variable: no folder ${!variable} (set $variable to the folder of ${vrl_data_folder_holds[$variable]})" >&2
      exit 1
    fi
  done
}
