"""A short tour of zarno._tarvex."""
import zarno._tarvex as tarvex

print(f"zarno._tarvex {tarvex.backend_version()}")
print(f"{len(tarvex.__all__)} names:")
for name in tarvex.__all__:
    print(f"  {name}{getattr(tarvex, name).__text_signature__}")
