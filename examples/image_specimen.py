"""A specimen made with numpy (round grains of aggregate in a pore matrix), its percolation and
porosities, and the concentration field of its mean-field reference.

    python3 examples/image_specimen.py [FIGURE.png]
"""

import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np

import quellane

figure_path = sys.argv[1] if len(sys.argv) > 1 else "image_specimen.png"

rows, width = 80, 111
random = np.random.default_rng(7)
y, x = np.mgrid[0:rows, 0:width]
pore = np.ones((rows, width), dtype=bool)
for cy, cx, radius in zip(random.uniform(0, rows, 45), random.uniform(0, width, 45),
                          random.uniform(3, 9, 45)):
    pore &= (y - cy) ** 2 + (x - cx) ** 2 > radius**2

specimen = quellane.Specimen(pore, name="granulats")
print(f"{specimen}: porosité {specimen.porosity:.3f}, connectée {specimen.connected_porosity:.3f}, "
      f"percole : {specimen.percolates}")
reference = specimen.reference()
print(f"coefficient de référence : {reference.coefficient:.5f} cellules² par pas, "
      f"D/D0 = {quellane.relative_diffusivity(reference.coefficient, reference):.3f}")

figure, (left, right) = plt.subplots(1, 2, figsize=(10, 4))
left.imshow(specimen.cells, cmap="gray", interpolation="nearest")
left.set_title("éprouvette (pore en blanc)")
shown = right.imshow(reference.concentration, cmap="viridis", interpolation="nearest", vmin=0, vmax=1)
right.set_title("concentration en régime permanent")
figure.colorbar(shown, ax=right, shrink=0.7)
# The field covers the whole lattice: the reservoir's 8 columns, the specimen, the exit.
for axes, columns in ((left, "colonne de l'éprouvette"), (right, "colonne du réseau")):
    axes.set_xlabel(columns)
    axes.set_ylabel("ligne")
figure.tight_layout()
figure.savefig(figure_path, dpi=120)
print(f"figure : {figure_path}")
