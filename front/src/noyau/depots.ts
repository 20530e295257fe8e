// A file dropped outside a drop zone must never replace the page: the
// browser's own handling of file drags over and onto the window is
// cancelled, on every desktop.

let installe = false;

function portedesFichiers(e: DragEvent): boolean {
  return Array.from(e.dataTransfer?.types ?? []).includes('Files');
}

export function bloquerDepotsNavigateur(cible: Window = window): void {
  if (installe) return;
  installe = true;
  for (const type of ['dragover', 'drop'] as const)
    cible.addEventListener(type, (e) => {
      if (portedesFichiers(e as DragEvent)) e.preventDefault();
    });
}
