# The Blueprint benchmark times a general-purpose XML DOM reader on the same page written as XML,
# as a yardstick for the page reader.
if(TARGET blueprint_bench)
  find_package(pugixml REQUIRED)
  target_link_libraries(blueprint_bench PRIVATE pugixml::pugixml)
endif()
