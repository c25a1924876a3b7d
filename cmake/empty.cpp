// Placeholder translation unit: the shared kit is made of the core library's objects.
