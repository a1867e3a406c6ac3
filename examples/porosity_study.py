"""How the diffusion coefficient grows with porosity: a sweep with replicas, as a data frame and
a figure with 95 % error bars.

    python3 examples/porosity_study.py [FIGURE.png] [--quick]
"""

import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt

import quellane

figure_path = next((a for a in sys.argv[1:] if not a.startswith("--")), "porosity_study.png")
quick = "--quick" in sys.argv

points = quellane.research(sweep=("porosity", 30, 90, 10), replicas=3 if quick else 8, seed=2024,
                           ticks=3000 if quick else "auto", reference=True)
frame = points.to_dataframe()
print(frame[["porosity", "percolatingReplicas", "fluxEstimate.mean", "fluxEstimate.ciLow",
             "fluxEstimate.ciHigh", "referenceCoefficient.mean"]].to_string(index=False))

axes = plt.figure(figsize=(6.4, 4.2)).add_subplot()
flux = frame["fluxEstimate.mean"]
axes.errorbar(frame["porosity"], flux,
              yerr=[flux - frame["fluxEstimate.ciLow"], frame["fluxEstimate.ciHigh"] - flux],
              fmt="o", capsize=4, label="estimation par le flux (IC 95 %)")
axes.plot(frame["porosity"], frame["referenceCoefficient.mean"], "s--", label="référence en champ moyen")
axes.set_xlabel("porosité (%)")
axes.set_ylabel("coefficient de diffusion (cellules² par pas)")
axes.set_title("Coefficient de diffusion en fonction de la porosité")
axes.legend()
axes.figure.tight_layout()
axes.figure.savefig(figure_path, dpi=120)
print(f"figure : {figure_path}")
