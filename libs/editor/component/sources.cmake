# Components and instances: the records other areas look up across pages (header-only so far).
