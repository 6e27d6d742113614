<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>skrib::MainWindow</name>
    <message>
        <source>&lt;b&gt;Using the Dozaraveive Stylus, tap each highlighted target.&lt;b&gt;</source>
        <translation>&lt;b&gt;Avec le stylet Dozaraveive, touchez chaque cible mise en évidence.&lt;b&gt;</translation>
    </message>
    <message>
        <source>&lt;b&gt;Press Esc to cancel calibration.&lt;b&gt;</source>
        <translation>&lt;b&gt;Appuyez sur Échap pour annuler l'étalonnage.&lt;b&gt;</translation>
    </message>
    <message>
        <source>&lt;b&gt;Press Tab to calibrate a different screen.&lt;b&gt;</source>
        <translation>&lt;b&gt;Appuyez sur Tab pour étalonner un autre écran.&lt;b&gt;</translation>
    </message>
</context>
</TS>
