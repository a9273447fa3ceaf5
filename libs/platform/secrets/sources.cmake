# The Secret Service through libsecret: one item per service and account, values in zeroing
# buffers. Its tests run with the key store's, against gnome-keyring on a private bus.
list(APPEND PLATFORM_SOURCES secrets/secret_service.cpp)
