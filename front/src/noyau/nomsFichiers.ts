// File names: what a name says of its content.

/** The extension of a file name in lower case (one to five letters or digits), or `defaut`. */
export function extensionDe(nom: string, defaut = 'bin'): string {
  const m = /\.([A-Za-z0-9]{1,5})$/.exec(nom);
  return m ? m[1].toLowerCase() : defaut;
}
