# Builds the front end in UI_DIR: `npm ci` when node_modules is missing or older
# than package-lock.json, then `npm run build` (output in UI_DIR/dist).
# Run as: cmake -DUI_DIR=... -DNPM=... -P build_frontend.cmake

if(NOT EXISTS "${UI_DIR}/package-lock.json")
  message(FATAL_ERROR "${UI_DIR}/package-lock.json is missing")
endif()

set(installed "${UI_DIR}/node_modules/.package-lock.json")
if(NOT EXISTS "${installed}" OR "${UI_DIR}/package-lock.json" IS_NEWER_THAN "${installed}")
  message(STATUS "Installing the front end's packages (npm ci)")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund
                  WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
  endif()
  # npm ci may keep the lock file's time; mark the installation as current.
  file(TOUCH "${installed}")
endif()

execute_process(COMMAND "${NPM}" run build WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The front-end build (npm run build) failed in ${UI_DIR}")
endif()
