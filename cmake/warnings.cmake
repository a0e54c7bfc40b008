# One warning set for every target of ours; format errors are hard errors because every output
# line goes through printf-style calls.
function(cwcheck_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wformat=2 -Werror=format)
endfunction()
